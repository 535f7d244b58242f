#!/usr/bin/python3
"""SMTP sink for the tests, on loopback only (Debian python3-aiosmtpd).

  smtp_sink.py serve --mail-dir DIR --ready FILE --user USER [--cert PEM --key PEM]
      Serves SMTP on 127.0.0.1, on a port the system picks, and writes
      "PORT TLS_PORT" to FILE once it listens (TLS_PORT is 0 without a
      certificate). The password is taken from $ZIRA_SMTP_SINK_PASSWORD, so
      it never shows in the process list. Every session must log in; only
      AUTH LOGIN with that user and password succeeds (PLAIN is offered but
      always refused, so a client that picks it fails). Recipients starting
      with "recusado@" are refused. Each accepted message is saved as
      DIR/<n>.eml with X-Sink-* headers in front (envelope sender and
      recipients, whether the session ran over TLS). On the second port the
      server offers STARTTLS with the given certificate. Stops on SIGTERM.

  smtp_sink.py show DIR TOKEN
      Prints, as JSON, every message in DIR whose decoded subject or text
      contains TOKEN: subject, headers, text parts, attachments (bytes in base64),
      the parser's defects and the longest raw line.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import itertools
import json
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.counter = itertools.count(1)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("recusado@"):
            return "550 5.1.1 Destinatario recusado pelo servidor de teste"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        head = (
            f"X-Sink-Mail-From: {envelope.mail_from}\r\n"
            f"X-Sink-Rcpt-To: {', '.join(envelope.rcpt_tos)}\r\n"
            f"X-Sink-TLS: {'yes' if session.ssl else 'no'}\r\n"
        ).encode("utf-8")
        name = f"{os.getpid()}-{next(self.counter)}.eml"
        tmp = os.path.join(self.folder, "." + name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(head + envelope.original_content)
        # Readers never see half a message: the file appears whole.
        os.rename(tmp, os.path.join(self.folder, name))
        return "250 2.0.0 Mensagem aceita"


def authenticator_for(user, password):
    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (mechanism == "LOGIN" and isinstance(auth_data, LoginPassword)
              and auth_data.login == user and auth_data.password == password)
        # handled=False: the server itself answers a refusal with its 535.
        return AuthResult(success=ok, handled=False)
    return authenticate


async def serve(args):
    password = os.environ.get("ZIRA_SMTP_SINK_PASSWORD", "").encode("utf-8")
    if not password:
        sys.exit("ZIRA_SMTP_SINK_PASSWORD não definido")
    os.makedirs(args.mail_dir, exist_ok=True)
    handler = Sink(args.mail_dir)
    common = dict(hostname="zira-sink", auth_required=True, auth_require_tls=False,
                  authenticator=authenticator_for(args.user.encode("utf-8"), password),
                  data_size_limit=64 * 1024 * 1024)
    loop = asyncio.get_running_loop()
    plain = await loop.create_server(lambda: SMTP(handler, **common), host="127.0.0.1", port=0)
    tls_port = 0
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
        tls = await loop.create_server(lambda: SMTP(handler, tls_context=context, **common),
                                       host="127.0.0.1", port=0)
        tls_port = tls.sockets[0].getsockname()[1]
    port = plain.sockets[0].getsockname()[1]
    with open(args.ready + ".tmp", "w") as f:
        f.write(f"{port} {tls_port}\n")
    os.rename(args.ready + ".tmp", args.ready)
    stop = asyncio.Event()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, stop.set)
    await stop.wait()


def describe(path):
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    defects = [f"{type(d).__name__}" for part in msg.walk() for d in part.defects]
    texts, attachments = [], []
    for part in msg.walk():
        if part.is_multipart():
            continue
        if part.get_content_disposition() == "attachment":
            attachments.append({
                "filename": part.get_filename(),
                "content_type": part.get_content_type(),
                "encoding": str(part.get("Content-Transfer-Encoding", "")),
                "data": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
            })
        elif part.get_content_type() == "text/plain":
            texts.append(part.get_content())
    return {
        "file": path,
        "subject": str(msg["subject"]),
        "from": str(msg["from"]),
        "to": str(msg["to"]),
        "envelope_from": str(msg["X-Sink-Mail-From"]),
        "envelope_to": str(msg["X-Sink-Rcpt-To"]),
        "tls": str(msg["X-Sink-TLS"]),
        "content_type": msg.get_content_type(),
        "texts": texts,
        "attachments": attachments,
        "defects": defects,
        "bare_lf": b"\n" in raw.replace(b"\r\n", b""),
        "longest_line": max((len(line) for line in raw.split(b"\r\n")), default=0),
    }


def show(folder, token):
    found = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".eml"):
            continue
        d = describe(os.path.join(folder, name))
        if token in d["subject"] or any(token in t for t in d["texts"]):
            found.append(d)
    json.dump(found, sys.stdout, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("serve")
    s.add_argument("--mail-dir", required=True)
    s.add_argument("--ready", required=True)
    s.add_argument("--user", required=True)
    s.add_argument("--cert")
    s.add_argument("--key")
    w = sub.add_parser("show")
    w.add_argument("folder")
    w.add_argument("token")
    args = parser.parse_args()
    if args.command == "serve":
        asyncio.run(serve(args))
    else:
        show(args.folder, args.token)


if __name__ == "__main__":
    main()
