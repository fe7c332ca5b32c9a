// Turns a web page into Markdown with a title by asking an outside page-to-Markdown reader service for it.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ombrel {

class URLFetcher {
public:
    // The reader service: the page URL is appended to it as is.
    static constexpr const char* kReaderEndpoint = "https://r.jina.ai/";
    static constexpr const char* kUserAgent = "Ombrel/1.0 (markdown editor; +https://ombrel.app)";
    static constexpr std::chrono::milliseconds kTimeout{30'000};
    // Larger replies are refused rather than held in memory.
    static constexpr std::size_t kMaxReplyBytes = 8u << 20;
    // Redirects followed at most, each only to an https URL whose host sys::isInternalHost does not refuse.
    static constexpr int kMaxRedirects = 10;

    struct FetchResult {
        std::string title;
        std::string content;
        std::string sourceURL;  // the page URL asked for, not the reader URL
        friend bool operator==(const FetchResult&, const FetchResult&) = default;
    };

    // what() is the user-facing description.
    class FetchError : public std::runtime_error {
    public:
        enum class Kind { http, transport, invalidURL, empty };

        static FetchError http(long status);
        static FetchError transport(const std::string& text);
        static FetchError invalidURL();
        static FetchError empty();

        Kind kind() const noexcept { return kind_; }
        long status() const noexcept { return status_; }  // http only
        std::string errorDescription() const { return what(); }

    private:
        FetchError(Kind kind, long status, const std::string& description)
            : std::runtime_error(description), kind_(kind), status_(status) {}
        Kind kind_;
        long status_;
    };

    URLFetcher() = default;
    // Tests only: another reader endpoint (a local server) and a shorter time-out.
    explicit URLFetcher(std::string readerEndpoint, std::chrono::milliseconds timeout = kTimeout)
        : readerEndpoint_(std::move(readerEndpoint)), timeout_(timeout) {}

    // Fetches the page through the reader; blocks the calling thread until the reply or the time-out, so any
    // number of fetches can run at once on their own threads. Throws FetchError.
    FetchResult fetch(const std::string& pageURL) const;

    // Title and Markdown body of a reader reply.
    static FetchResult parse(std::string_view reply, const std::string& pageURL);

private:
    std::string readerEndpoint_ = kReaderEndpoint;
    std::chrono::milliseconds timeout_ = kTimeout;
};

}  // namespace ombrel
