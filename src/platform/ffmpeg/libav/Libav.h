#pragma once

// The module's own work on FFmpeg, offered to the program through FfmpegModule (libav/Module.cpp).

#include <QByteArray>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "platform/ffmpeg/FfmpegModule.h"

namespace orvik::libav {

bool audioDecodes(const QByteArray& bytes);
std::optional<PcmClip> decodePcm(const QByteArray& bytes, int sampleRate, int channels, QString* why);
std::unique_ptr<VideoSource> openVideo(const QString& path, std::chrono::milliseconds timeLimit);

}  // namespace orvik::libav
