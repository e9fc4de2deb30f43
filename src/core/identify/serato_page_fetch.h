#pragma once

// Downloading a live-playlist page, apart from reading it.

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace groovra::SeratoLivePlaylist {

// How long a download may take as a whole, in seconds.
inline constexpr double kFetchTimeout = 5;

// Downloads a page: the body as text for an answer with status 200, none otherwise.
using Fetch = std::function<QCoro::Task<std::optional<QString>>(QString address)>;

}  // namespace groovra::SeratoLivePlaylist
