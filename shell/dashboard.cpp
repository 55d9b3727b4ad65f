#include "shell/dashboard.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "display/screen.h"
#include "engine/worldmode.h"
#include "rules/rule.h"
#include "rules/rulename.h"
#include "shell/commands.h"
#include "shell/mainwindow.h"
#include "world/globals.h"

DashboardDialog::DashboardDialog(MainWindow* parent) : QDialog(parent), main(parent)
{
    setObjectName(QStringLiteral("dialog103"));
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

    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("&Reset"), this);
    reset->setObjectName(QStringLiteral("1140"));
    startButton = new QPushButton(QStringLiteral("&Start"), this);
    startButton->setObjectName(QStringLiteral("2"));
    auto* stepButton = new QPushButton(QStringLiteral("S&tep"), this);
    stepButton->setObjectName(QStringLiteral("3"));
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("1"));
    close->setDefault(true);
    for (QPushButton* b : {reset, startButton, stepButton, close}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    close->setDefault(true);
    grid->addLayout(buttons, 3, 0, 1, 2);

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
    connect(reset, &QPushButton::clicked, this, [] { ascreen.setgeneration(0); });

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
    if (perSecond < 0)
        speedText->setText(QStringLiteral("-"));
    else
        speedText->setText(QStringLiteral("%L1 gen/s").arg(qRound64(perSecond)));
}

QString DashboardDialog::shortRuleName(const char* name)
{
    return QString::fromLocal8Bit(shownRuleName(name).c_str());
}

void DashboardDialog::refresh()
{
    dashSetGen();
    const QString name = shortRuleName(arule.name());
    ruleName->setText(ruleName->fontMetrics().elidedText(name, Qt::ElideMiddle, ruleName->maximumWidth()));
    ruleName->setToolTip(name);
    showRunState(running);
    showSpeed(running ? main->achievedSpeed() : -1);
}

void DashboardDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape has no command in this dialog; only Close and the close box shut it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
