// The services the program installs at start-up that the main window does not own: the
// sound back ends (timer thread, MIDI output), the own-code processor and the yes/no
// question boxes. Make one before the main window and keep it until after it is gone.
#pragma once

#include <memory>

class AudioServices;
class IsolatedOwnCodeCpu;
class QtQuestionSink;

class PlatformServices {
public:
    PlatformServices();
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

private:
    std::unique_ptr<AudioServices> audio;
    std::unique_ptr<IsolatedOwnCodeCpu> cpu;
    std::unique_ptr<QtQuestionSink> questions;
};
