// Load Rule with names that look like algorithmic rules: a file of such a name is loaded as
// the file it is, and one that is no rule file says so instead of doing nothing.
#include <QFile>
#include <QTest>

#include "fixture.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "world/globals.h"

class TestRuleNames : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    void aFileNamedLikeARuleIsLoadedAsAFile()
    {
        QVERIFY(arule.load("n(3323)"));
        const std::vector<uint8_t> life(arule.ltab(), arule.ltab() + 65536);
        const QString path = scratchDir() + QStringLiteral("/life (1).jc");
        QVERIFY(arule.dump(QFile::encodeName(path).constData(), False));
        QVERIFY(arule.load(""));

        SeenDialog seen;
        answerFileDialog(seen, path);
        f.w->command(cmd::LoadRule);
        QCOMPARE(QString::fromLocal8Bit(arule.name()), path);
        QVERIFY(std::vector<uint8_t>(arule.ltab(), arule.ltab() + 65536) == life);
        QVERIFY(f.messages->messages().empty());
    }

    void aFileNamedLikeARuleThatIsNoRuleSaysSo()
    {
        const QString path = scratchDir() + QStringLiteral("/t(12).jc");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("not a rule");
        out.close();
        SeenDialog seen;
        answerFileDialog(seen, path);
        f.w->command(cmd::LoadRule);
        QCOMPARE(f.messages->messages(), std::vector<std::string>{"Error ILLOP loading rule file."});
    }
};

KINETA_REGISTER_TEST(TestRuleNames)
#include "test_rulenames.moc"
