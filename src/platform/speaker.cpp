#include "platform/speaker.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>

namespace dazi {

namespace {

using CreateSpeaker = Speaker* (*)();

// Where the sound module may be: beside the program (a build's program folder), then the folder
// it is installed in.
QStringList moduleCandidates() {
    QStringList candidates;
    if (QCoreApplication::instance()) {
        const QString programFolder = QCoreApplication::applicationDirPath();
        candidates << programFolder + QStringLiteral("/dazi-beep");
#ifdef DAZI_MODULE_DIR_FROM_PROGRAM
        candidates << programFolder + QStringLiteral("/" DAZI_MODULE_DIR_FROM_PROGRAM "/dazi-beep");
#endif
    }
    return candidates;
}

}  // namespace

AudioSpeaker::AudioSpeaker() = default;

AudioSpeaker::~AudioSpeaker() = default;

void AudioSpeaker::beep(int hz, int ms) {
    if (hz <= 0 || ms <= 0) {
        return;
    }
    if (!triedToLoad_) {
        triedToLoad_ = true;
        for (const QString& candidate : moduleCandidates()) {
            QLibrary module(candidate);
            // The module stays loaded for the rest of the run: the output lives in it.
            module.setLoadHints(QLibrary::PreventUnloadHint);
            if (auto create =
                    reinterpret_cast<CreateSpeaker>(module.resolve("dazi_create_audio_speaker"))) {
                output_.reset(create());
                break;
            }
        }
    }
    if (output_) {
        output_->beep(hz, ms);
    }
}

}  // namespace dazi
