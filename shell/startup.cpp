/*
 * Owns the services and lends the own-code processor out as a bare pointer, which the destructor
 * clears before the members are destroyed.
 */
#include "shell/startup.h"

#include "platform/audio/audioservices.h"
#include "platform/owncodecpu.h"
#include "platform/unicorn/isolatedcpu.h"
#include "shell/qtquestionsink.h"

PlatformServices::PlatformServices()
    : audio(std::make_unique<AudioServices>()),
      cpu(std::make_unique<IsolatedOwnCodeCpu>(moduleBudgetFromEnvironment())),
      questions(std::make_unique<QtQuestionSink>())
{
    setOwnCodeCpu(cpu.get());
}

PlatformServices::~PlatformServices() { setOwnCodeCpu(nullptr); }
