/*
 * Moves the station's recorded private network address to a new one in the staging database's
 * terminal, station and order tables, then stores the new address in the caller's LocalAddress.
 * For each table it posts a pending edit of the open dataset and runs the table's UPDATE
 * statements. It then refreshes the dataset, walks back to the record it was on and reopens the
 * edit. The second overload does the same with EnderecoIPLocal().
 */
#include "delivery/station_address.h"

#include "net/web.h"
#include "zir/tdados.h"

namespace zira {

void AtualizaEnderecoIP(TDados &dados, QString &LocalAddress, const QString &address)
{
    // Loopback leaves both the tables and LocalAddress unchanged.
    if (address == u"127.0.0.1")
        return;
    const bool isPrivate = IPNaFaixa(address, QStringLiteral("10.0.0.0"), QStringLiteral("10.255.255.255"))
                           || IPNaFaixa(address, QStringLiteral("172.16.0.0"), QStringLiteral("172.31.255.255"))
                           || IPNaFaixa(address, QStringLiteral("192.168.0.0"), QStringLiteral("192.168.255.255"));
    // A public or unchanged address returns before anything is touched.
    if (!isPrivate || LocalAddress == address)
        return;
    // With the connection closed the tables are skipped, but LocalAddress is still set at 562.
    if (dados.ConexaoBD().isOpen()) {
        const QVariantMap params{{QStringLiteral("Velho"), LocalAddress}, {QStringLiteral("Novo"), address}};
        const struct {
            const char *dataset;
            QStringList statements;
        } tables[] = {
            {"TabTerminais",
             {QStringLiteral("UPDATE Terminais SET trm_Endereco = :Novo WHERE trm_Endereco = :Velho"),
              QStringLiteral("UPDATE Terminais SET trm_Servidor = :Novo WHERE trm_Servidor = :Velho")}},
            {"TabEstacoes", {QStringLiteral("UPDATE Estacoes SET Endereco = :Novo WHERE Endereco = :Velho")}},
            {"TabPedidos", {QStringLiteral("UPDATE Pedidos SET ped_Servidor = :Novo WHERE ped_Servidor = :Velho")}},
        };
        for (const auto &t : tables) {
            StagingTable *ds = dados.GetTTable(QString::fromLatin1(t.dataset));
            int recNo = 0;
            bool wasEditing = false;
            if (ds && ds->isOpen()) {
                // The position is saved so the refresh can return to it; a recNo of 0 skips the
                // return.
                recNo = ds->recNo();
                wasEditing = ds->state() == DatasetState::Edit || ds->state() == DatasetState::Insert;
                if (wasEditing) {
                    try {
                        // The edit is posted before the UPDATE, so refreshing the dataset cannot
                        // discard it.
                        ds->post();
                    } catch (const std::exception &) {
                        continue; // its pending edit stays; so do its rows
                    }
                }
            }
            for (const QString &sql : t.statements)
                dados.SQLCmd(sql, params);
            if (ds && ds->isOpen() && recNo > 0) {
                try {
                    ds->refresh();
                    ds->first();
                    // Steps forward recNo - 1 times, stopping early at eof if rows have gone.
                    for (int k = 1; k < recNo && !ds->eof(); ++k)
                        ds->next();
                    // Puts the dataset back into edit mode on the record it returned to.
                    if (wasEditing)
                        ds->edit();
                } catch (const std::exception &) {
                }
            }
        }
    }
    LocalAddress = address;
}

void AtualizaEnderecoIP(TDados &dados, QString &LocalAddress)
{
    AtualizaEnderecoIP(dados, LocalAddress, EnderecoIPLocal());
}

} // namespace zira
