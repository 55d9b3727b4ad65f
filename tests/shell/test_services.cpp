// The program's own platform services in one process, as KINETA installs them: the
// FluidSynth output opened by the start-up MIDI test next to the CPU emulator running an
// own-code module.
#include <QFileInfo>
#include <QTest>

#include "engine/worldmode.h"
#include "fixture.h"
#include "rules/rule.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "sound/soundtrack.h"
#include "world/globals.h"
#include "world/map.h"

class TestServices : public QObject {
    Q_OBJECT
    ShellFixture f;

private slots:
    void soundAndEmulatorShareTheProcess()
    {
        const QString font = QStringLiteral("/usr/share/sounds/sf2/TimGM6mb.sf2");
        if (!QFileInfo::exists(font))
            QSKIP("scripts/setup.sh installs timgm6mb-soundfont");
        qputenv("KINETA_SOUNDFONT", font.toLocal8Bit());
        qputenv("KINETA_MIDI", (QStringLiteral("wav:") + scratchDir() + QStringLiteral("/services.wav")).toLocal8Bit());
        {
            PlatformServices services;
            f.open();
            QVERIFY(haveMIDI);

            // One Life generation by the built-in kernel, then the same by the module.
            QVERIFY(arule.load("n(3323)"));
            const std::vector<uint8_t> start = worldCells();
            f.w->command(cmd::Step);
            const std::vector<uint8_t> expected = worldCells();
            QVERIFY(expected != start);
            setWorldCells(start);
            SeenDialog seen;
            answerFileDialog(seen, QStringLiteral(KINETA_BINARY_DIR "/plugins/og8.jco"));
            f.w->command(cmd::LoadEvaluator);
            QVERIFY(f.messages->messages().empty());
            QVERIFY(owncode);
            f.w->command(cmd::Step);
            QVERIFY(f.messages->messages().empty());
            QCOMPARE(worldCells(), expected);
            f.close();
            haveMIDI = False;
        }
        qunsetenv("KINETA_MIDI");
        qunsetenv("KINETA_SOUNDFONT");
    }
};

KINETA_REGISTER_TEST(TestServices)
#include "test_services.moc"
