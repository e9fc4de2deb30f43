#include "streaming/lookup_answer.h"

namespace groovra::LookupAnswer {

QString unreachable(const QString& label) {
    return QStringLiteral("Couldn't reach ") + label + QStringLiteral(". Check the internet connection and try again.");
}

QString busy(const QString& label) { return label + QStringLiteral(" is busy. Try again in a minute."); }

QString signInRefused(const QString& label) {
    return label + QStringLiteral(" refused the sign-in. Connect ") + label +
           QStringLiteral(" again in Settings, on the Sets tab, then press the button again.");
}

LookupResult read(const Net::Response& answer, const QString& label,
                  const std::function<std::vector<StreamHit>(const json::Json&)>& hits) {
    const int status = answer.status;
    if (answer.ok()) {
        // The service always answers a look-up with a JSON object; anything else came from
        // something in between, such as a venue's Wi-Fi login page.
        auto parsed = json::parse(answer.data);
        if (!parsed || !parsed->is_object()) return fail(unreachable(label));
        return hits(*parsed);
    }
    // The service answers its own addresses; a 4xx at the end of a redirect came from
    // wherever something in between sent the request.
    if (answer.redirected && status >= 400 && status < 500) return fail(unreachable(label));
    if (status == 401 || status == 403) return fail(signInRefused(label));
    if (status == 429) return fail(busy(label));
    // 408 is about the moment, not the request.
    if (status >= 400 && status < 500 && status != 408) return std::vector<StreamHit>{};
    return fail(unreachable(label));
}

}  // namespace groovra::LookupAnswer
