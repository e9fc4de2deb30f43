#include "publish/relay_frame.h"

#include "net/api_client.h"
#include "net/pkce.h"
#include "support/text.h"

namespace groovra {

namespace Relay {

namespace {
bool kept(char32_t c) {
    if (c == U'-' || c == U'.' || c == U'_' || c == U'~') return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other: return true;
    default: return false;
    }
}
}  // namespace

QString encode(const QString& text) {
    QString out;
    out.reserve(text.size());
    static const char* hex = "0123456789ABCDEF";
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        if (kept(c)) {
            out += one;
            continue;
        }
        for (const char byte : one.toUtf8()) {
            const auto b = static_cast<unsigned char>(byte);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

std::optional<QString> Answer::error() const {
    const auto it = body.find("error");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    // Outside text on its way to a status line and the log.
    const QString text = text::stripControls(json::str(it->get_ref<const std::string&>()), text::Bidi::drop).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QString Answer::sentence() const {
    if (const auto e = error()) return *e;
    if (status == 0) return QStringLiteral("No connection to the relay.");
    return QStringLiteral("The relay answered error %1.").arg(status);
}

}  // namespace Relay

struct RelayFrame::Shared {
    ServiceContext context;
    QString made;  // the secret made in this run, until one is read back from the store
};

RelayFrame::RelayFrame(ServiceContext context) : shared(std::make_shared<Shared>(Shared{std::move(context), {}})) {}

QString RelayFrame::secret() const {
    const std::shared_ptr<SecretStore>& secrets = shared->context.secrets;
    if (const auto stored = secrets->get(Relay::secretKey); stored && stored->size() >= 32) return *stored;
    if (shared->made.isEmpty()) shared->made = PKCE::random(32);
    secrets->set(Relay::secretKey, shared->made);
    return shared->made;
}

namespace {
ApiClient relayClient(const ServiceContext& context, const QString& base) {
    ApiClient::Options options;
    options.label = QStringLiteral("The relay");
    options.base = base;
    // The callers keep their own pace (the live page's back-off); nothing is sent twice here.
    options.retry.maxRetries = 0;
    return ApiClient(context, ServiceEndpoints::relay, std::move(options));
}
}  // namespace

Net::Request RelayFrame::request(const QString& method, const QString& base, const QString& path,
                                 const std::optional<json::Json>& body) const {
    const ApiClient api = relayClient(shared->context, base);
    return Net::json(method, api.url(path).toString(QUrl::FullyEncoded), body, secret());
}

QCoro::Task<Relay::Answer> RelayFrame::send(Net::Request request) const {
    const ApiClient api = relayClient(shared->context, QString());
    const Net::Response answer = co_await api.send(std::move(request));
    co_return Relay::Answer{answer.status, Net::obj(answer.data)};
}

}  // namespace groovra
