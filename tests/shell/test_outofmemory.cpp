// A pattern whose reader runs out of memory, opened in the real window under a limit on
// the program's address space: the file is refused with a message, the unsaved world
// stays as it was and the window goes on; with room enough the file does what it does
// without a limit.
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "shell/commands.h"
#include "shell/openfiles.h"

namespace {

// An address-sanitized program reserves more address space at its start than any limit
// here would leave it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// The address space this process holds now, in bytes.
size_t addressSpace()
{
    unsigned long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
}

// While alive, the address space may grow by no more than room bytes.
class AddressLimit {
public:
    explicit AddressLimit(size_t room)
    {
        getrlimit(RLIMIT_AS, &saved);
        rlimit l = saved;
        l.rlim_cur = rlim_t(addressSpace() + room);
        set = setrlimit(RLIMIT_AS, &l) == 0;
    }
    ~AddressLimit() { setrlimit(RLIMIT_AS, &saved); }
    bool set = false;

private:
    rlimit saved{};
};

}  // namespace

class TestOutOfMemory : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void init() { f.open(); }
    void cleanup() { f.close(); }

    // The two ways a pattern reader is reached from the window: a file opened (as on the
    // command line or by a drop) and text pasted from another program.
    void aReaderOutOfMemoryRefusesThePatternAndKeepsTheWorld_data()
    {
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("refusal");
        const QString path = scratchDir() + QStringLiteral("/empty-lines.cells.gz");
        QTest::newRow("file") << false
                              << QStringLiteral("Cannot load the pattern file ") + path +
                                     QStringLiteral(": there is not enough memory to read it.");
        QTest::newRow("clipboard") << true
                                   << QStringLiteral("Cannot paste the pattern on the clipboard: there is not "
                                                     "enough memory to read it.");
    }
    void aReaderOutOfMemoryRefusesThePatternAndKeepsTheWorld()
    {
        QFETCH(bool, paste);
        QFETCH(QString, refusal);
        if (SANITIZED)
            QSKIP("an address-sanitized program cannot run under an address-space limit");
        // 48 MB of a plaintext pattern's empty lines. The readers keep no more than a world's
        // cells whatever the text holds, so what needs the memory is the text itself: pasted,
        // its copies out of the clipboard; as a file, gzip-compressed, its inflated bytes.
        const std::string text = "!Name: empty lines\n" + std::string(size_t(48) << 20, '\n');
        const QString plain = scratchDir() + QStringLiteral("/empty-lines.cells");
        const QString path = plain + QStringLiteral(".gz");
        {
            std::ofstream out(plain.toStdString(), std::ios::binary | std::ios::trunc);
            out << text;
        }
        QCOMPARE(std::system(("gzip -f '" + plain.toStdString() + "'").c_str()), 0);
        if (paste)
            QApplication::clipboard()->setText(QString::fromStdString(text));
        auto load = [&] {
            if (paste)
                f.w->command(cmd::Paste);
            else
                openFile(f.w, path);
        };
        std::mt19937 g(5);
        std::vector<uint8_t> drawn(size_t(320) * 200);
        for (uint8_t& c : drawn)
            c = uint8_t(g());

        // Without a limit: what the pattern does.
        setWorldCells(drawn);
        f.messages->clear();
        load();
        const std::vector<std::string> unlimitedSaid = f.messages->messages();
        const std::vector<uint8_t> unlimitedWorld = worldCells();

        int refused = 0;
        for (size_t mb : {2, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256}) {
            setWorldCells(drawn);
            f.messages->clear();
            {
                AddressLimit limit(mb << 20);
                QVERIFY(limit.set);
                load();
            }
            const std::vector<std::string> said = f.messages->messages();
            if (said.size() == 1 && said[0] == refusal.toStdString()) {
                ++refused;
                QVERIFY2(worldCells() == drawn, qPrintable(QStringLiteral("%1 MB: the world changed").arg(mb)));
            } else {
                QVERIFY2(said == unlimitedSaid && worldCells() == unlimitedWorld,
                         qPrintable(QStringLiteral("%1 MB: %2").arg(mb).arg(said.empty() ? "" : said[0].c_str())));
            }
            QVERIFY(f.w->isVisible());
        }
        QVERIFY(refused > 0);
        // The window still works: a step of the identity rule keeps the world.
        setWorldCells(drawn);
        f.w->command(cmd::Step);
        QVERIFY(worldCells() == drawn);
    }
};

KINETA_REGISTER_TEST(TestOutOfMemory)
#include "test_outofmemory.moc"
