#pragma once

// Downloading a live-playlist page, apart from reading it.

#include "net/net.h"
#include "net/service_endpoints.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace groovra::SeratoLivePlaylist {

// How long a download may take as a whole, in seconds.
inline constexpr double kFetchTimeout = 5;

// Downloads a page: the body as text for an answer with status 200, none otherwise.
using Fetch = std::function<QCoro::Task<std::optional<QString>>(QString address)>;

// A GET of a playlist address with the program's user agent, over `transport`: only
// addresses on Serato's host are fetched, redirects stay on that host, and a body over
// kMaxPageBytes counts as unreadable. The text is UTF-8 with invalid sequences replaced.
// With a test entry for Serato in `endpoints`, the page comes from there, and redirects
// stay on that host instead.
Fetch pageFetch(Net::Transport transport = Net::transport(),
                const ServiceEndpoints& endpoints = ServiceEndpoints::shared());

}  // namespace groovra::SeratoLivePlaylist
