// Network helpers: the XML post to the vendor's web service, the update
// check read as data for the about box and the command line, the internet
// reachability probe, and the local address helpers.
#pragma once

#include <QString>

namespace zira {

// The document the update check posts: this wizard is software 0264.
QString UpdateRequestDocument();

// "<?xml ...?><ZIR><Erro>message</Erro></ZIR>", the message as it stands.
QString ErrorDocument(const QString &message);

// POSTs `document` (single-byte text) to `address` with the headers Accept
// "*/*", Content-Type "text/XML" and Connection "Keep-Alive", and gives back
// the reply body. A reply that stops arriving for `readTimeoutMs`, a refused
// connection or an error status gives ErrorDocument with the error's
// message instead; never throws.
QString EnviaXML(const QString &address, const QString &document, int readTimeoutMs = 5000);

// What the update check found.
struct UpdateCheck {
    enum class State {
        Checking, // no answer that says anything (error, malformed reply, no Ver)
        Newer,    // a newer version is published
        Current,  // this version is the published one or newer
    };
    State state = State::Checking;
    QString published;   // the Ver text of the reply
    QString checkingText = QStringLiteral("Verificando atualizações..."); // the about box's state text
    QString error;       // why the state stayed Checking, for the command line
};

// Reads a reply of the web service: every child element "Ver" of the
// document element, in order, compared with programVersion. LT: Newer with
// the text "<Ver> disponível!"; EQ or GT: Current, and ProgramaAtualizado is
// set. A reply that is not well-formed XML, or a Ver that is not a version,
// changes nothing.
UpdateCheck AvaliaAtualizacao(const QString &reply, const QString &programVersion, bool &ProgramaAtualizado);

// The update check: the request posted to webServiceUrl + "websync.asp",
// the reply read by AvaliaAtualizacao. A missing WebServiceUrl is an error
// in UpdateCheck::error.
UpdateCheck VerificaAtualizacao(const QString &webServiceUrl, const QString &programVersion,
                                bool &ProgramaAtualizado, int readTimeoutMs = 5000);

// Each dotted piece left-padded with "0" to three characters (a longer one
// cut to three), each followed by CR LF: texts that order as the addresses.
QString NormalizaIP(const QString &address);

// Whether address lies within first..last, both included.
bool IPNaFaixa(const QString &address, const QString &first, const QString &last);

// The IPv4 address the host name resolves to, dotted; "127.0.0.1" when the
// name cannot be read or resolved.
QString EnderecoIPLocal();

// Whether this machine has a configured connection: a non-loopback interface
// up, with an address, and a route through it.
bool ConexaoConfigurada();

// Whether `host` answers. Empty: ConexaoConfigurada(). A dotted number: one
// ICMP echo with a 500 ms time-out (an unprivileged ping socket, else a raw
// socket, else false). A name, optionally "name:port" (port 80 otherwise):
// a TCP connect within 5 s. Without a configured connection only loopback
// hosts are probed. Every error answers false.
bool TemConexaoInternet(const QString &host);

} // namespace zira
