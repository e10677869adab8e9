#include "sync/service/ServiceCall.h"

#include "store/fields/FieldCipher.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace velkin::service {
namespace {

struct Body {
    std::string text;
    bool tooLong = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    if (body->text.size() + n > kMaxReplyBytes) {
        body->tooLong = true;
        return 0;
    }
    body->text.append(data, n);
    return n;
}

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::string Escape(CURL* curl, const std::string& text) {
    char* e = curl_easy_escape(curl, text.data(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

} // namespace

std::string ServiceBaseUrl(const std::string& serviceHost) {
    std::string url = serviceHost.find("://") == std::string::npos ? "https://" + serviceHost : serviceHost;
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    return url;
}

std::optional<std::string> PostServiceForm(const ServiceTarget& target, const std::string& action,
                                           const std::string& payload) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl)
        return std::nullopt;
    CURL* c = curl.get();
    const std::string url = target.baseUrl + "/api/boss/";
    const std::string form = "action=" + Escape(c, action) + "&param=" + Escape(c, payload);
    Body body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!target.caFile.empty()) {
        // The deployment's CA and the platform's: a self-hosted service may use either.
        curl_easy_setopt(c, CURLOPT_CAINFO, target.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    if (curl_easy_perform(c) != CURLE_OK || body.tooLong)
        return std::nullopt;
    return std::move(body.text);
}

ServiceWorker::~ServiceWorker() {
    Wait();
}

void ServiceWorker::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

bool ServiceWorker::StartServiceCall(const ServiceTarget& target, int action, std::string text, std::string passPhrase,
                                     Finished finished) {
    const std::string name = ActionName(action);
    if (text.empty() || name.empty() || passPhrase.empty())
        return false;
    bool expected = false;
    if (!m_running.compare_exchange_strong(expected, true))
        return false;
    Wait(); // the previous call's thread has finished its work already
    m_thread = std::thread([this, target, action, name, text = std::move(text), pass = std::move(passPhrase),
                            finished = std::move(finished)]() mutable {
        std::optional<ServiceReply> reply;
        const std::string payload = EncipherField(text, pass, false);
        if (std::optional<std::string> body = PostServiceForm(target, name, payload))
            reply = ReadReplyBody(action, std::move(*body), pass);
        m_running = false;
        if (finished)
            finished(std::move(reply));
    });
    return true;
}

} // namespace velkin::service
