#pragma once
// Web addresses read and written by the WHATWG URL Standard: the basic URL parser, the
// serializer, the origin, and the getters and setters of the URL API. A `Url` is a plain
// value; it may be copied and used from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/form_urlencoded.h"
#include "support/result.h"
#include "support/url_host.h"

namespace tovik::support {

// http, https, ws, wss, ftp and file (lower case, as a parsed scheme is).
bool is_special_scheme(std::string_view scheme);
// 80 for http and ws, 443 for https and wss, 21 for ftp; nullopt otherwise.
std::optional<uint16_t> default_port(std::string_view scheme);

class Url {
public:
    // Parses `input` on its own, or relative to `base` when given. Leading and trailing
    // C0 controls and spaces are ignored and tabs and newlines removed, as the standard
    // says; invalid UTF-8 in `input` becomes U+FFFD first. Failure:
    // `k_invalid_url_message`. `base` is only read during the call.
    static Result<Url> parse(std::string_view input, const Url* base = nullptr);

    // The URL API's getters. Texts are percent-encoded as the parser left them.
    std::string href() const;
    std::string protocol() const;  // scheme followed by ":"
    const std::string& scheme() const { return m_scheme; }
    const std::string& username() const { return m_username; }
    const std::string& password() const { return m_password; }
    std::string host() const;      // hostname, then ":" and the port when there is one
    std::string hostname() const;  // serialized host; empty when there is none
    std::string port() const;      // empty when there is none or it is the default
    std::optional<uint16_t> port_number() const { return m_port; }
    std::string pathname() const;
    std::string search() const;  // "?" and the query; empty when the query is null or empty
    std::string hash() const;    // "#" and the fragment; empty when null or empty
    // The ASCII serialization of the origin: "scheme://host[:port]" for http, https, ws,
    // wss, ftp (and for blob: addresses wrapping an http or https one), "null" otherwise.
    std::string origin() const;

    // The raw parts, for checks that must tell "none" from "empty".
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }
    const std::optional<Host>& parsed_host() const { return m_host; }
    bool has_credentials() const { return !m_username.empty() || !m_password.empty(); }
    bool is_special() const { return is_special_scheme(m_scheme); }
    bool has_opaque_path() const { return m_has_opaque_path; }

    // The query read as form-urlencoded pairs; empty when there is no query.
    std::vector<FormPair> search_params() const;

    // The URL API's setters. `set_href` replaces the whole address or fails with
    // `k_invalid_url_message`, leaving it unchanged. The others follow the standard's
    // setter rules: a value that does not fit is ignored, and parts parsed before the
    // point where a value stops fitting stay set (a host setter given "h:99999" sets
    // the host and keeps the port).
    Result<void> set_href(std::string_view value);
    void set_protocol(std::string_view value);
    void set_username(std::string_view value);
    void set_password(std::string_view value);
    void set_host(std::string_view value);
    void set_hostname(std::string_view value);
    void set_port(std::string_view value);
    void set_pathname(std::string_view value);
    void set_search(std::string_view value);
    void set_hash(std::string_view value);

    bool operator==(const Url&) const = default;

private:
    enum class State : uint8_t;

    Url() = default;

    // The basic URL parser run on `*this`; with a state override it changes one part
    // in place, as the setters need. `input` is well-formed UTF-8.
    Result<void> basic_parse(std::string_view input, const Url* base,
                             std::optional<State> state_override);
    void shorten_path();
    bool cannot_have_credentials_or_port() const;
    void strip_trailing_spaces_from_opaque_path();
    std::string serialize_path() const;

    std::string m_scheme;
    std::string m_username;
    std::string m_password;
    std::optional<Host> m_host;
    std::optional<uint16_t> m_port;
    // A URL has either an opaque path (one text, for "mailto:x" and the like) or a
    // list of segments.
    bool m_has_opaque_path = false;
    std::string m_opaque_path;
    std::vector<std::string> m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

}  // namespace tovik::support
