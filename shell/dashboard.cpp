/*
 * Mirrors the world in a set of labels and hands Start and Step to the main window as commands, so
 * the run logic stays there. No copy of the state is kept: the globals running, generation, arule
 * and amap are read again at each update. Updates arrive by separate paths: slapdash calls
 * refresh, the generation watcher calls dashSetGen, the main window's speed timer calls showSpeed,
 * and a timer here calls showPopulation. The button text is switched before a Start command is
 * sent, and the refresh which that command causes then shows the true state.
 */
#include "shell/dashboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "display/screen.h"
#include "engine/plane.h"
#include "engine/sized.h"
#include "world/map.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "rules/rulename.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "world/globals.h"

DashboardDialog::DashboardDialog(MainWindow* parent) : QDialog(parent), main(parent)
{
    setObjectName(QStringLiteral("dialog103"));
    // Closing destroys the dialog; the main window's QPointer to it then becomes null, so the next
    // Dashboard command builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QStringLiteral("Dashboard"));

    auto* grid = new QGridLayout(this);
    auto* ruleLabel = new QLabel(QStringLiteral("Rule:"), this);
    ruleLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ruleName = new QLabel(QStringLiteral("Whatever"), this);
    ruleName->setObjectName(QStringLiteral("1142"));
    auto* genLabel = new QLabel(QStringLiteral("Generation:"), this);
    genLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    generationText = new QLabel(QStringLiteral("999"), this);
    generationText->setObjectName(QStringLiteral("1141"));
    auto* speedLabel = new QLabel(QStringLiteral("Speed:"), this);
    speedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    speedText = new QLabel(this);
    speedText->setObjectName(QStringLiteral("speed"));
    // The count changes every generation: a fixed width keeps it from relaying out the dialog.
    generationText->setMinimumWidth(generationText->fontMetrics().horizontalAdvance(QStringLiteral("-2147483648")));
    speedText->setMinimumWidth(speedText->fontMetrics().horizontalAdvance(QStringLiteral("999,999 gen/s")));
    // Long names are elided to this width, so the dialog keeps its size.
    ruleName->setFixedWidth(ruleName->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    grid->addWidget(ruleLabel, 0, 0);
    grid->addWidget(ruleName, 0, 1);
    grid->addWidget(genLabel, 1, 0);
    grid->addWidget(generationText, 1, 1);
    grid->addWidget(speedLabel, 2, 0);
    grid->addWidget(speedText, 2, 1);
    auto* populationLabel = new QLabel(QStringLiteral("Population:"), this);
    populationLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    populationText = new QLabel(this);
    populationText->setObjectName(QStringLiteral("population"));
    // A minimum only, sized for a full 320 x 200 world (64,000 cells); a longer count can still
    // widen the label.
    populationText->setMinimumWidth(populationText->fontMetrics().horizontalAdvance(QStringLiteral("64,000 live")));
    grid->addWidget(populationLabel, 3, 0);
    grid->addWidget(populationText, 3, 1);
    statesText = new QLabel(this);
    statesText->setObjectName(QStringLiteral("states"));
    statesText->setWordWrap(true);
    statesText->setVisible(false);
    grid->addWidget(statesText, 4, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
    reset->setObjectName(QStringLiteral("1140"));
    startButton = new QPushButton(QStringLiteral("&Start"), this);
    startButton->setObjectName(QStringLiteral("2"));
    auto* stepButton = new QPushButton(QStringLiteral("S&tep"), this);
    stepButton->setObjectName(QStringLiteral("3"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("1"));
    statesButton = new QPushButton(QStringLiteral("St&ates"), this);
    statesButton->setObjectName(QStringLiteral("statesButton"));
    statesButton->setCheckable(true);
    statesButton->setToolTip(QStringLiteral("The number of cells in each state"));
    // No default button: Enter is Start/Stop here as in the world (see keyPressEvent).
    for (QPushButton* b : {reset, startButton, stepButton, statesButton, close}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, so clearing the
        // default flag alone would not be enough.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    grid->addLayout(buttons, 5, 0, 1, 2);
    // The label's visibility is set first because showPopulation tests it before filling in the
    // states; the dialog is resized last, when the text is known.
    connect(statesButton, &QPushButton::toggled, this, [this](bool on) {
        statesText->setVisible(on);
        showPopulation();
        adjustSize();
    });
    // The population follows the world at a painter's pace, not every generation.
    auto* populationTimer = new QTimer(this);
    populationTimer->setInterval(100);
    connect(populationTimer, &QTimer::timeout, this, &DashboardDialog::showPopulation);
    populationTimer->start();

    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(startButton, &QPushButton::clicked, this, [this] {
        // Show what the toggle is about to produce; the run state change refreshes us again.
        showRunState(!running);
        main->command(cmd::Start);
    });
    connect(stepButton, &QPushButton::clicked, this, [this] {
        main->command(cmd::Step);
        showRunState(false);
    });
    // The cells are left alone. With the count at 0, the next Start or Step makes noteStart record
    // the present world as the start point.
    connect(reset, &QPushButton::clicked, this, [] { ascreen.setgeneration(0); });

    // Must come last: it writes to the labels and the start button created above.
    refresh();
}

void DashboardDialog::showRunState(bool isRunning)
{
    startButton->setText(isRunning ? QStringLiteral("&Stop") : QStringLiteral("&Start"));
    setWindowTitle(isRunning ? QStringLiteral("Dashboard - Run") : QStringLiteral("Dashboard - Stop"));
}

void DashboardDialog::dashSetGen() { generationText->setText(QString::number(generation)); }

void DashboardDialog::showSpeed(double perSecond)
{
    // Halting passes -1, which shows as a dash. Otherwise 1234.6 is rounded to 1235 and grouped as
    // the locale does, for example "1,235 gen/s".
    if (perSecond < 0)
        speedText->setText(QStringLiteral("-"));
    else
        speedText->setText(QStringLiteral("%L1 gen/s").arg(qRound64(perSecond)));
}

QString DashboardDialog::shortRuleName(const char* name) { return QString::fromLocal8Bit(shownRuleName(name).c_str()); }

void DashboardDialog::refresh()
{
    dashSetGen();
    const QString name = shortRuleName(arule.name());
    // The fixed width also set the maximum width, which is already right here before the first
    // layout, when width() is not.
    ruleName->setText(ruleName->fontMetrics().elidedText(name, Qt::ElideMiddle, ruleName->maximumWidth()));
    ruleName->setToolTip(name);
    showRunState(running);
    showSpeed(running ? main->achievedSpeed() : -1);
    showPopulation();
}

void DashboardDialog::showPopulation()
{
    // Cells of each state, over the bands of the world's pool in a large world.
    uint64_t byState[256] = {};
    histSized(amap.geometry(), amap.oldv(), byState, amap.pool());
    // Everything not in state 0 is live: 64,000 cells with 63,000 in state 0 give 1,000.
    const uint64_t live = uint64_t(amap.geometry().cells()) - byState[0];
    populationText->setText(QStringLiteral("%L1 live").arg(live));
    // Also true while the dialog itself is not yet shown, as in the constructor's refresh.
    if (!statesText->isVisible())
        return;
    QStringList parts;
    // States without cells are left out: 1200 cells in state 1 and 5 in state 3 give "1: 1,200, 3:
    // 5".
    for (int st = 1; st < 256; ++st)
        if (byState[st])
            parts << QStringLiteral("%1: %L2").arg(st).arg(byState[st]);
    statesText->setText(parts.isEmpty() ? QStringLiteral("No live cells") : parts.join(QStringLiteral(", ")));
}

// The main window's accelerator filter takes only keys aimed at its own widgets, so Enter has to
// be handled here as well.
void DashboardDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter starts and stops the world here as in the main window.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Has to precede the command, which changes running and would turn the negation round.
        showRunState(!running);
        main->command(cmd::Start);
        return;
    }
    // Escape has no command in this dialog; only Close and the close box shut it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
