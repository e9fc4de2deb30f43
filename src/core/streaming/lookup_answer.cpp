#include "streaming/lookup_answer.h"

namespace groovra::LookupAnswer {

QString unreachable(const QString& label) {
    return QStringLiteral("Couldn't reach ") + label + QStringLiteral(". Check the internet connection and try again.");
}

QString signInRefused(const QString& label) {
    return label + QStringLiteral(" refused the sign-in. Connect ") + label +
           QStringLiteral(" again in Settings, on the Sets tab, then press the button again.");
}

LookupResult read(const Net::Response& answer, const QString& label,
                  const std::function<std::vector<StreamHit>(const json::Json&)>& hits) {
    const int status = answer.status;
    if (answer.ok()) return hits(Net::obj(answer.data));
    if (status == 401 || status == 403) return fail(signInRefused(label));
    // 408 and 429 are about the moment, not the request.
    if (status >= 400 && status < 500 && status != 408 && status != 429) return std::vector<StreamHit>{};
    return fail(unreachable(label));
}

}  // namespace groovra::LookupAnswer
