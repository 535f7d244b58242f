// The station's own network address in the order-side staging tables.
#pragma once

#include <QString>

namespace zira {

class TDados;

// When `address` is a private address (10/8, 172.16/12, 192.168/16), not
// loopback and not LocalAddress already, the terminals, stations and orders
// of the staging database that named LocalAddress are moved to it, and
// LocalAddress becomes it (also with the staging database closed). A table
// whose dataset holds a pending edit that cannot be posted is left alone.
void AtualizaEnderecoIP(TDados &dados, QString &LocalAddress, const QString &address);
// The same with this station's address (EnderecoIPLocal).
void AtualizaEnderecoIP(TDados &dados, QString &LocalAddress);

} // namespace zira
