// SPDX-License-Identifier: Apache-2.0
// A cafe's data moved from its file into the test's database (PostgreSQL in the _pg run) and
// from there into a new file: every row as it was, rowids and next numbers included; a target
// with rows refused; a changed row found; and vkcopydb doing the same end to end.
#include "server/core/database.h"
#include "server/desks/databasecopy.h"
#include "support/datarow.h"
#include "support/testdatabase.h"
#include "support/testhome.h"

#include <QProcess>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// Every table non-empty: amounts with four decimals and below zero, empty and missing
// values, quotes and text beyond ASCII; rowids with gaps (rows deleted after the next one).
const char* const Cafe[] = {
    "INSERT INTO online (name, ip, id, unlocked) VALUES ('PC1', '10.0.0.1', 101, 1)",
    "INSERT INTO terminals (terminal, ip, cid, sstart, \"user\", memberid, amtreceived, "
    "prepaid, ticket, credit, timeup) VALUES ('PC1', '10.0.0.1', 101, '2026-12-01 10:00:00', "
    "'Std', NULL, 12.3456, 1, 'T-1', 0.0001, '2026-12-01 11:00:00')",
    "INSERT INTO history (billno, sstart, send, terminal, cip, \"user\", memberid, duration, "
    "charge, otheramt, netamount, received, ticket, shift) VALUES (1, '2026-12-01 09:00:00', "
    "'2026-12-01 10:00:00', 'PC2', '10.0.0.2', 'Std', 'M''1', '01:00', 18.3333, NULL, 18.3333, "
    "20, NULL, 2)",
    "INSERT INTO history (billno, charge) VALUES (2, 1)",
    "INSERT INTO history (billno, sstart, terminal, charge, netamount, received, ticket) VALUES "
    "(3, '2026-12-01 12:00:00', 'PC3', 0.1, 0.3, 0.3, 'T-1')",
    "DELETE FROM history WHERE billno = 2",
    "INSERT INTO user_category (\"user\", Description) VALUES ('Std', 'Café \"standard\" – "
    "標準')",
    "INSERT INTO ratelist (member, timeslice, Rate, tperiod, rateslice, rpermin, fhour, "
    "fhourrate) VALUES ('Std', 60, 30.5, 'Hour', '60', 0.5083, 1, 25.25)",
    "INSERT INTO members (memberid, name, address1, address2, email, ob, Password, category, "
    "createddate) VALUES ('M''1', 'Zoë O''Brien', NULL, '', 'zoe@example.org', -5.125, 'p''w', "
    "'Std', '2026-01-01 00:00:00')",
    "INSERT INTO transactions (memberid, Date, part, credit, debit) VALUES ('M''1', "
    "'2026-12-01 09:00:00', 'Top-up ₹', 100, 0.0001)",
    "INSERT INTO jobwork (Type, amount, qty, totamt) VALUES ('Print', 2.5, 3, 7.5)",
    "INSERT INTO jobwork_details (billno, Type, qty, amount) VALUES (1, 'Print', 1, 2.5)",
    "UPDATE defalt SET billno = 4, printbill = 1, admin = 'Ädmin', \"user\" = 'op'",
    "INSERT INTO tickets (code, category, value, credit, minutes, sold, expires, lastuse, "
    "voided, billno) VALUES ('T-1', 'Std', 50, 12.3456, 0, '2026-12-01 08:00:00', NULL, NULL, "
    "0, 3)",
    "INSERT INTO shifts (opened, closed) VALUES ('2026-11-30 08:00:00', '2026-11-30 20:00:00')",
    "INSERT INTO shifts (opened, closed, closedby, bills, firstbill, lastbill, timebilled, "
    "jobwork, tickets, adjustment, topups, expected, counted) VALUES ('2026-12-01 08:00:00', "
    "'2026-12-01 20:00:00', 'op', 2, 1, 3, 18.4333, 2.5, 50, -0.0001, 100, 170.9332, 170.9333)",
    "DELETE FROM shifts WHERE id = 1",
};

} // namespace

class TestDatabaseCopy : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<Database> m_file;   // the cafe's own file
    std::unique_ptr<Database> m_shared; // what it is copied into

    // How vkcopydb is told where the copy goes.
    QString sharedUrl() const
    {
        const DatabaseTarget& t = m_shared->target();
        if (!t.isShared()) {
            return m_shared->path();
        }
        QUrl url;
        url.setScheme(QStringLiteral("postgresql"));
        url.setUserName(t.user);
        url.setPort(t.port);
        url.setPath(u'/' + t.name);
        if (t.host.startsWith(u'/')) {
            url.setHost(QStringLiteral("localhost"));
            url.setQuery(QStringLiteral("host=") + t.host);
        } else {
            url.setHost(t.host);
        }
        return url.toString();
    }
    // Runs vkcopydb; its exit code and what it printed.
    std::pair<int, QString> vkcopydb(const QStringList& args)
    {
        QProcess p;
        p.start(qEnvironmentVariable("VK_BIN_DIR") + QStringLiteral("/vkcopydb"), args);
        if (!p.waitForFinished(60000)) {
            return {-1, QStringLiteral("did not finish")};
        }
        return {p.exitCode(),
                QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_file = std::make_unique<Database>();
        QVERIFY(m_file->open(m_home->file(QStringLiteral("cafe.db"))));
        for (const char* sql : Cafe) {
            QVERIFY2(m_file->run(QString::fromUtf8(sql)), sql);
        }
        m_shared = std::make_unique<Database>();
        QVERIFY(m_shared->open(testDatabaseTarget(*m_home)));
    }
    void cleanup()
    {
        m_shared.reset();
        m_file.reset();
        m_home.reset();
    }

    void everyRowGoesThereAndBackAsItWas()
    {
        const DatabaseCopy::Result there = DatabaseCopy::copy(*m_file, *m_shared);
        QVERIFY2(there.ok(), qPrintable(there.error));
        QVERIFY(DatabaseCopy::compare(*m_file, *m_shared).same());
        // The next rows written there take the next numbers, not one already copied.
        QCOMPARE(m_shared->insert(QStringLiteral("INSERT INTO history (billno) VALUES (4)")), 4);
        const qint64 shift =
            m_shared->insert(QStringLiteral("INSERT INTO shifts (opened) VALUES ('2026-12-02')"));
        QCOMPARE(shift, 3);
        QCOMPARE(m_shared->scalar(QStringLiteral("SELECT id FROM shifts WHERE rowid = ?"), {shift})
                     .toInt(),
                 3);
        QVERIFY(m_shared->run(QStringLiteral("DELETE FROM history WHERE billno = 4")));
        QVERIFY(m_shared->run(QStringLiteral("DELETE FROM shifts WHERE id = 3")));

        Database back;
        const QString backFile = m_home->file(QStringLiteral("back.db"));
        QVERIFY(back.open(backFile));
        const DatabaseCopy::Result again = DatabaseCopy::copy(*m_shared, back);
        QVERIFY2(again.ok(), qPrintable(again.error));
        QVERIFY(DatabaseCopy::compare(*m_shared, back).same());
        // And by SQLite's own reading, without the comparer: the same rows under the same
        // rowids, the same values of the same kinds.
        QVERIFY(back.run(QStringLiteral("ATTACH DATABASE ? AS cafe"), {m_file->path()}));
        for (const QString& table : Database::tableNames()) {
            const QString differ =
                QStringLiteral("SELECT count(*) FROM (SELECT rowid, * FROM %1 EXCEPT "
                               "SELECT rowid, * FROM cafe.%1) AS d")
                    .arg(table);
            QCOMPARE(back.scalar(differ).toInt(), 0);
            QCOMPARE(back.scalar(QStringLiteral("SELECT count(*) FROM ") + table),
                     back.scalar(QStringLiteral("SELECT count(*) FROM cafe.") + table));
        }
    }

    void aTargetWithRowsIsRefused()
    {
        QVERIFY(m_shared->run(QStringLiteral("INSERT INTO jobwork (Type) VALUES ('Scan')")));
        const DatabaseCopy::Result r = DatabaseCopy::copy(*m_file, *m_shared);
        QVERIFY(r.error.contains(QLatin1String("not empty: jobwork has rows already")));
        QCOMPARE(m_shared->scalar(QStringLiteral("SELECT count(*) FROM history")).toInt(), 0);
        QCOMPARE(m_shared->scalar(QStringLiteral("SELECT billno FROM defalt")).toInt(), 1);
    }

    void aChangedRowIsFound_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("table");
        dataRow("amount", "UPDATE history SET charge = 18.3334 WHERE billno = 1", "history");
        dataRow("missing to empty", "UPDATE members SET address1 = '' WHERE address1 IS NULL",
                "members");
        dataRow("row gone", "DELETE FROM jobwork_details", "jobwork_details");
        dataRow("rowid", "UPDATE online SET rowid = 7", "online");
    }
    void aChangedRowIsFound()
    {
        QFETCH(QString, change);
        QFETCH(QString, table);
        QVERIFY(DatabaseCopy::copy(*m_file, *m_shared).ok());
        QVERIFY(m_shared->run(change));
        const DatabaseCopy::Result r = DatabaseCopy::compare(*m_file, *m_shared);
        QVERIFY(!r.same());
        for (const DatabaseCopy::Table& t : r.tables) {
            QVERIFY2(t.same == (t.name != table), qPrintable(t.name + u' ' + t.difference));
        }
    }

    void vkcopydbCopiesAndSaysSo()
    {
        const auto [code, out] = vkcopydb({m_file->path(), sharedUrl()});
        QCOMPARE(code, 0);
        QCOMPARE(out.count(QLatin1String(" rows, same\n")), Database::tableNames().size());
        const auto [missing, said] = vkcopydb(
            {m_home->file(QStringLiteral("none.db")), m_home->file(QStringLiteral("new.db"))});
        QCOMPARE(missing, 2);
        QVERIFY2(said.contains(QLatin1String("none.db: no such file")), qPrintable(said));
        // A password typed into the address, even a mistyped one, is never printed back.
        for (const QString& typed : {QStringLiteral("postgresql://u:s3cret@host:5432/db"),
                                     QStringLiteral("postgresql://u:s3cret@[bad/db")}) {
            const auto [refusedCode, reply] = vkcopydb({m_file->path(), typed});
            QCOMPARE(refusedCode, 2);
            QVERIFY2(!reply.contains(QLatin1String("s3cret")), qPrintable(reply));
        }
    }
};

QTEST_GUILESS_MAIN(TestDatabaseCopy)
#include "tst_databasecopy.moc"
