#include "publish/relay_frame.h"

#include "net/api_client.h"
#include "net/pkce.h"
#include "support/text.h"

namespace groovra {

namespace Relay {

QString encode(const QString& text) { return text::percentEncodeAlnum(text); }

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
