/*
 * Parses URL text into components, writes them back out, and changes single components through
 * setters. A full parse cleans the text and runs one byte-driven state machine, which fills the
 * fields of a fresh object. Most setters run the same machine on the existing object from a later
 * state, so a changed part follows the rules of a full parse; the user name and password setters
 * percent-encode their value directly. The getters assemble their answers from the stored fields,
 * which hold text that is already encoded.
 */
#include "support/url.h"

#include "support/text.h"

namespace tovik::support {

// The basic URL parser's states. The parser works on UTF-8 bytes rather than code
// points: every decision it makes is about an ASCII character, and percent-encoding a
// code point is percent-encoding each of its bytes, so the results are the same.
enum class Url::State : uint8_t {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    hostname,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

namespace {

// Stands for the end of input. Bytes are widened through unsigned char to 0 to 255, so -1 cannot
// collide with one of them.
constexpr int k_eof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The percent-encoded dot counts too, in either letter case, so "/a/%2E/b" gives the same path as
// "/a/./b".
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
           equals_ignoring_ascii_case(segment, "%2e.") ||
           equals_ignoring_ascii_case(segment, "%2e%2e");
}

// Accepts the old form "C|" beside "C:"; the path state rewrites the bar to a colon when it stores
// the segment.
bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// The letter must be a whole segment: "C|/x" and "C:" match, while "C:x" does not, because its
// third character does not end the segment.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) return false;
    if (text.size() == 2) return true;
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The cast matters where char is signed: the byte 0xC3 would otherwise be negative, compare below
// 0x20 and be trimmed as a control.
bool is_c0_control_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string remove_tabs_and_newlines(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

}  // namespace

// Compares exactly, so the scheme must be in lower case already; the scheme states lower each
// letter as they collect it.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

// A "file" URL and schemes that are not special have no default, so a port given with such a
// non-special scheme is kept as written.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// Repairs the UTF-8 first, then trims the ends, then drops inner tabs and line breaks. Trimming
// needs no second pass, since those characters are themselves at or below 0x20. `base` may be
// null, in which case input without a scheme fails.
Result<Url> Url::parse(std::string_view input, const Url* base) {
    const std::string well_formed = to_valid_utf8(input);
    std::string_view trimmed = well_formed;
    while (!trimmed.empty() && is_c0_control_or_space(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && is_c0_control_or_space(trimmed.back())) trimmed.remove_suffix(1);
    // The machine writes fields as it goes, so it works on a local object; a failed parse returns
    // before that half-filled object can reach the caller.
    Url url;
    TRY(url.basic_parse(remove_tabs_and_newlines(trimmed), base, std::nullopt));
    return url;
}

void Url::shorten_path() {
    if (m_scheme == "file" && m_path.size() == 1 &&
        is_normalized_windows_drive_letter(m_path.front())) {
        return;
    }
    if (!m_path.empty()) m_path.pop_back();
}

// Credentials and ports are written after "//" as part of the authority, so they need a host that
// is present and not empty; the file scheme takes neither.
bool Url::cannot_have_credentials_or_port() const {
    return !m_host || m_host->kind() == HostKind::empty || m_scheme == "file";
}

// Without `state_override` this is a full parse from the first state. With it, a setter enters at
// that state, `base` is null, and the machine returns once the component is done. Fields are
// changed along the way, so an error may follow a change that has already been made.
Result<void> Url::basic_parse(std::string_view input, const Url* base,
                              std::optional<State> state_override) {
    State state = state_override.value_or(State::scheme_start);
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;
    const auto size = static_cast<ptrdiff_t>(input.size());
    // Signed because steps move it back by one to have the loop's increment land on the same byte
    // again, which at the first byte means -1.
    ptrdiff_t pointer = 0;

    auto remaining_starts_with = [&](char c) {
        return pointer + 1 < size && input[static_cast<size_t>(pointer + 1)] == c;
    };
    // Guards the end position explicitly and answers with an empty view there, so the drive letter
    // test can be asked in whatever place the parser stands.
    auto rest_from_pointer = [&]() {
        return pointer < size ? input.substr(static_cast<size_t>(pointer)) : std::string_view();
    };

    // One turn handles one byte, and the end of input gets a turn too, so states can finish their
    // buffer there. A state that does `--pointer` hands the current byte, or the end itself, to
    // the next state.
    for (;;) {
        const int c = pointer < size ? static_cast<unsigned char>(input[static_cast<size_t>(pointer)])
                                     : k_eof;
        switch (state) {
            case State::scheme_start:
                if (is_ascii_alpha(c)) {
                    buffer.push_back(ascii_lowercase(c));
                    state = State::scheme;
                } else if (!state_override) {
                    // Input that does not begin with a letter cannot start with a scheme, so it is
                    // read as relative to the base from its first byte.
                    state = State::no_scheme;
                    --pointer;
                } else {
                    return invalid_url();
                }
                break;

            case State::scheme:
                if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer.push_back(ascii_lowercase(c));
                } else if (c == ':') {
                    if (state_override) {
                        // A setter may not cross between special and other schemes, because host
                        // and path were parsed by rules that depend on it: "http" can become
                        // "https" but not "web+demo". The refusal returns success and leaves the
                        // URL unchanged.
                        if (is_special_scheme(m_scheme) != is_special_scheme(buffer)) return {};
                        // A file URL has no place for credentials or a port, so a URL that carries
                        // one keeps its scheme.
                        if ((has_credentials() || m_port) && buffer == "file") return {};
                        // A file URL with an empty host stays a file URL, since the other special
                        // schemes need a host.
                        if (m_scheme == "file" && m_host && m_host->kind() == HostKind::empty) {
                            return {};
                        }
                    }
                    m_scheme = std::move(buffer);
                    // A moved-from string has an unspecified value, so it is cleared before the
                    // next state collects into it.
                    buffer.clear();
                    if (state_override) {
                        if (m_port && m_port == default_port(m_scheme)) m_port.reset();
                        return {};
                    }
                    if (m_scheme == "file") {
                        state = State::file;
                    } else if (is_special() && base && base->m_scheme == m_scheme) {
                        state = State::special_relative_or_authority;
                    } else if (is_special()) {
                        // With no such base, missing slashes are forgiven and what follows is the
                        // authority: "https:x" gives the host "x".
                        state = State::special_authority_slashes;
                    } else if (remaining_starts_with('/')) {
                        state = State::path_or_authority;
                        ++pointer;
                    } else {
                        // A scheme that is not special, with no slash after it, as in "mailto:a",
                        // has its path kept as one string instead of segments.
                        m_has_opaque_path = true;
                        m_opaque_path.clear();
                        state = State::opaque_path;
                    }
                } else if (!state_override) {
                    buffer.clear();
                    state = State::no_scheme;
                    // The letters read so far were no scheme, as in "docs/x", so reading restarts;
                    // the loop's increment turns -1 into the first byte.
                    pointer = -1;
                } else {
                    return invalid_url();
                }
                break;

            case State::no_scheme:
                // An opaque path has no segments to resolve against, so a base with one accepts
                // nothing but a fragment.
                if (!base || (base->m_has_opaque_path && c != '#')) return invalid_url();
                if (base->m_has_opaque_path && c == '#') {
                    m_scheme = base->m_scheme;
                    m_has_opaque_path = true;
                    m_opaque_path = base->m_opaque_path;
                    m_query = base->m_query;
                    m_fragment = std::string();
                    state = State::fragment;
                } else if (base->m_scheme != "file") {
                    state = State::relative;
                    --pointer;
                } else {
                    state = State::file;
                    --pointer;
                }
                break;

            case State::special_relative_or_authority:
                if (c == '/' && remaining_starts_with('/')) {
                    state = State::special_authority_ignore_slashes;
                    ++pointer;
                } else {
                    state = State::relative;
                    --pointer;
                }
                break;

            case State::path_or_authority:
                if (c == '/') {
                    state = State::authority;
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::relative:
                // The states that lead here have checked that `base` is not null. The scheme is
                // copied first because `is_special()` in the next test reads it.
                m_scheme = base->m_scheme;
                if (c == '/' || (is_special() && c == '\\')) {
                    state = State::relative_slash;
                } else {
                    m_username = base->m_username;
                    m_password = base->m_password;
                    m_host = base->m_host;
                    m_port = base->m_port;
                    m_path = base->m_path;
                    m_query = base->m_query;
                    if (c == '?') {
                        m_query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        m_fragment = std::string();
                        state = State::fragment;
                    } else if (c != k_eof) {
                        m_query.reset();
                        // Removes the base's last segment before the new ones are added: "c"
                        // against "/a/b" gives "/a/c".
                        shorten_path();
                        state = State::path;
                        --pointer;
                    }
                }
                break;

            case State::relative_slash:
                if (is_special() && (c == '/' || c == '\\')) {
                    state = State::special_authority_ignore_slashes;
                } else if (c == '/') {
                    state = State::authority;
                } else {
                    m_username = base->m_username;
                    m_password = base->m_password;
                    m_host = base->m_host;
                    m_port = base->m_port;
                    state = State::path;
                    --pointer;
                }
                break;

            case State::special_authority_slashes:
                // Moves on whether or not the two slashes are there, so the count of slashes after
                // a special scheme does not matter.
                state = State::special_authority_ignore_slashes;
                if (c == '/' && remaining_starts_with('/')) {
                    ++pointer;
                } else {
                    --pointer;
                }
                break;

            case State::special_authority_ignore_slashes:
                if (c != '/' && c != '\\') {
                    state = State::authority;
                    --pointer;
                }
                break;

            case State::authority:
                if (c == '@') {
                    // An earlier "@" turned out to belong to the credentials. For "a@b@h" the
                    // first "@" stores "a" and the second appends "%40b", which makes the user
                    // name "a%40b" and leaves "h" as the host.
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char code_unit : buffer) {
                        // The first colon parts the user name from the password and is dropped;
                        // later ones go into the password. The flag outlives this loop, so text
                        // before a further "@" continues the password.
                        if (code_unit == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        std::string& target = password_token_seen ? m_password : m_username;
                        append_percent_encoded(target, std::string_view(&code_unit, 1),
                                               PercentEncodeSet::userinfo);
                    }
                    buffer.clear();
                } else if (c == k_eof || c == '/' || c == '?' || c == '#' ||
                           (is_special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return invalid_url();
                    pointer -= static_cast<ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::host;
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::host:
            case State::hostname:
                // File URLs have host rules of their own, such as "localhost" meaning no host, so
                // a setter on one is sent to that state with the same byte.
                if (state_override && m_scheme == "file") {
                    --pointer;
                    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the last one
                    // alone starts the port.
                    state = State::file_host;
                } else if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return invalid_url();
                    // The hostname setter takes no port, so "h:80" is refused whole rather than
                    // cut at the colon.
                    if (state_override == State::hostname) return invalid_url();
                    m_host = TRY(parse_host(buffer, is_special() ? HostSyntax::special
                                                                 : HostSyntax::opaque));
                    buffer.clear();
                    state = State::port;
                } else if (c == k_eof || c == '/' || c == '?' || c == '#' ||
                           (is_special() && c == '\\')) {
                    --pointer;
                    if (is_special() && buffer.empty()) return invalid_url();
                    // A setter may empty the host of a URL that is not special, unless credentials
                    // or a port would be left without one.
                    if (state_override && buffer.empty() && (has_credentials() || m_port)) {
                        return invalid_url();
                    }
                    m_host = TRY(parse_host(buffer, is_special() ? HostSyntax::special
                                                                 : HostSyntax::opaque));
                    buffer.clear();
                    state = State::path_start;
                    if (state_override) return {};
                } else {
                    // The brackets stay in the buffer, since the host parser needs them to
                    // recognise an address.
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::port:
                if (is_ascii_digit(c)) {
                    // Digits are gathered as text and converted at the delimiter. A setter accepts
                    // any other byte as a delimiter, so "8080abc" sets 8080, and "abc" leaves the
                    // port as it was.
                    buffer.push_back(static_cast<char>(c));
                } else if (c == k_eof || c == '/' || c == '?' || c == '#' ||
                           (is_special() && c == '\\') || state_override) {
                    if (!buffer.empty()) {
                        // Leading zeros are allowed, so the digits may be many; the value
                        // is capped as soon as it is out of range.
                        uint32_t port = 0;
                        for (char digit : buffer) {
                            // Cannot overflow: the value before the step is at most 65535, so the
                            // result is at most 655359.
                            port = port * 10 + static_cast<uint32_t>(digit - '0');
                            if (port > 65535) return invalid_url();
                        }
                        if (default_port(m_scheme) == port) {
                            m_port.reset();
                        } else {
                            m_port = static_cast<uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    if (state_override) return {};
                    state = State::path_start;
                    --pointer;
                } else {
                    return invalid_url();
                }
                break;

            case State::file:
                m_scheme = "file";
                m_host = Host::empty();
                if (c == '/' || c == '\\') {
                    state = State::file_slash;
                } else if (base && base->m_scheme == "file") {
                    m_host = base->m_host;
                    m_path = base->m_path;
                    m_query = base->m_query;
                    if (c == '?') {
                        m_query = std::string();
                        state = State::query;
                    } else if (c == '#') {
                        m_fragment = std::string();
                        state = State::fragment;
                    } else if (c != k_eof) {
                        m_query.reset();
                        if (!starts_with_windows_drive_letter(rest_from_pointer())) {
                            shorten_path();
                        } else {
                            m_path.clear();
                        }
                        state = State::path;
                        --pointer;
                    }
                } else {
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_slash:
                if (c == '/' || c == '\\') {
                    state = State::file_host;
                } else {
                    if (base && base->m_scheme == "file") {
                        m_host = base->m_host;
                        if (!starts_with_windows_drive_letter(rest_from_pointer()) &&
                            !base->m_path.empty() &&
                            is_normalized_windows_drive_letter(base->m_path.front())) {
                            m_path.push_back(base->m_path.front());
                        }
                    }
                    state = State::path;
                    --pointer;
                }
                break;

            case State::file_host:
                if (c == k_eof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --pointer;
                    // Leaves this state without clearing the buffer, unlike the host case below. A
                    // setter does not take this way, as it is setting a host and not a path.
                    if (!state_override && is_windows_drive_letter(buffer)) {
                        // The drive letter stays in the buffer and becomes the first
                        // path segment: "file://C:/x" has no host.
                        state = State::path;
                    } else if (buffer.empty()) {
                        m_host = Host::empty();
                        if (state_override) return {};
                        state = State::path_start;
                    } else {
                        Host host = TRY(parse_host(buffer, HostSyntax::special));
                        if (host.kind() == HostKind::domain && host.name() == "localhost") {
                            host = Host::empty();
                        }
                        m_host = std::move(host);
                        if (state_override) return {};
                        buffer.clear();
                        state = State::path_start;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::path_start:
                if (is_special()) {
                    state = State::path;
                    if (c != '/' && c != '\\') --pointer;
                } else if (!state_override && c == '?') {
                    m_query = std::string();
                    state = State::query;
                } else if (!state_override && c == '#') {
                    m_fragment = std::string();
                    state = State::fragment;
                } else if (c != k_eof) {
                    state = State::path;
                    if (c != '/') --pointer;
                } else if (state_override && !m_host) {
                    m_path.emplace_back();
                }
                break;

            // Collects one encoded segment at a time and files it at a slash, at the end, or, in a
            // full parse, at "?" or "#". For a setter those two characters are part of the path
            // and are encoded.
            case State::path: {
                const bool slash = c == '/' || (is_special() && c == '\\');
                if (c == k_eof || slash || (!state_override && (c == '?' || c == '#'))) {
                    if (is_double_dot_segment(buffer)) {
                        shorten_path();
                        // A dot segment at the end leaves a trailing slash: "/a/b/.." gives the
                        // segments "a" and "", written "/a/", while in "/a/b/../c" the slash adds
                        // nothing and the result is "/a/c".
                        if (!slash) m_path.emplace_back();
                    } else if (is_single_dot_segment(buffer) && !slash) {
                        m_path.emplace_back();
                    } else if (!is_single_dot_segment(buffer)) {
                        // The bar becomes a colon just in the first segment of a file path, so
                        // that "C|" and "C:" are stored alike and `shorten_path` recognises the
                        // drive.
                        if (m_scheme == "file" && m_path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        m_path.push_back(std::move(buffer));
                    }
                    // Needed on the dot branches, which do not use up the buffer, and after the
                    // move above, which leaves its content unspecified.
                    buffer.clear();
                    if (c == '?') {
                        m_query = std::string();
                        state = State::query;
                    }
                    if (c == '#') {
                        m_fragment = std::string();
                        state = State::fragment;
                    }
                } else {
                    const char byte = static_cast<char>(c);
                    append_percent_encoded(buffer, std::string_view(&byte, 1),
                                           PercentEncodeSet::path);
                }
                break;
            }

            case State::opaque_path:
                if (c == '?') {
                    m_query = std::string();
                    state = State::query;
                } else if (c == '#') {
                    m_fragment = std::string();
                    state = State::fragment;
                } else if (c != k_eof) {
                    const char byte = static_cast<char>(c);
                    // Encodes little, so spaces inside an opaque path are kept;
                    // `strip_trailing_spaces_from_opaque_path` deals with those that end up last.
                    append_percent_encoded(m_opaque_path, std::string_view(&byte, 1),
                                           PercentEncodeSet::c0_control);
                }
                break;

            case State::query:
                // For a setter "#" belongs to the query and is encoded. `m_query` is dereferenced
                // here, so whoever enters this state must first set it to a string, as the
                // transitions and `set_search` do.
                if ((!state_override && c == '#') || c == k_eof) {
                    append_percent_encoded(*m_query, buffer,
                                           is_special() ? PercentEncodeSet::special_query
                                                        : PercentEncodeSet::query);
                    buffer.clear();
                    if (c == '#') {
                        m_fragment = std::string();
                        state = State::fragment;
                    }
                } else {
                    buffer.push_back(static_cast<char>(c));
                }
                break;

            case State::fragment:
                if (c != k_eof) {
                    const char byte = static_cast<char>(c);
                    // Requires `m_fragment` to hold a string on entry; the transitions and
                    // `set_hash` see to that.
                    append_percent_encoded(*m_fragment, std::string_view(&byte, 1),
                                           PercentEncodeSet::fragment);
                }
                break;
        }
        // Tested after the state has run, so the end of input was handled, and before the
        // increment, so a state that stepped back gets another turn.
        if (pointer >= size) break;
        ++pointer;
    }
    return {};
}

// Puts a slash before each segment, so "a" and "" give "/a/", and no segments give empty text.
std::string Url::serialize_path() const {
    if (m_has_opaque_path) return m_opaque_path;
    std::string out;
    for (const std::string& segment : m_path) {
        out.push_back('/');
        out += segment;
    }
    return out;
}

std::string Url::href() const {
    std::string out = m_scheme;
    out.push_back(':');
    if (m_host) {
        out += "//";
        if (has_credentials()) {
            out += m_username;
            if (!m_password.empty()) {
                out.push_back(':');
                out += m_password;
            }
            out.push_back('@');
        }
        out += m_host->serialize();
        if (m_port) {
            out.push_back(':');
            out += std::to_string(*m_port);
        }
    }
    if (!m_host && !m_has_opaque_path && m_path.size() > 1 && m_path.front().empty()) {
        // Without this "/." the serialization "web+demo://x" of path ["", "x"] would
        // read back as a host.
        out += "/.";
    }
    out += serialize_path();
    if (m_query) {
        out.push_back('?');
        out += *m_query;
    }
    if (m_fragment) {
        out.push_back('#');
        out += *m_fragment;
    }
    return out;
}

std::string Url::protocol() const { return m_scheme + ":"; }

std::string Url::host() const {
    if (!m_host) return std::string();
    if (!m_port) return m_host->serialize();
    return m_host->serialize() + ":" + std::to_string(*m_port);
}

std::string Url::hostname() const { return m_host ? m_host->serialize() : std::string(); }

std::string Url::port() const { return m_port ? std::to_string(*m_port) : std::string(); }

std::string Url::pathname() const { return serialize_path(); }

std::string Url::search() const {
    if (!m_query || m_query->empty()) return std::string();
    return "?" + *m_query;
}

std::string Url::hash() const {
    if (!m_fragment || m_fragment->empty()) return std::string();
    return "#" + *m_fragment;
}

std::string Url::origin() const {
    if (m_scheme == "blob") {
        Result<Url> inner = Url::parse(serialize_path());
        if (inner && (inner->m_scheme == "http" || inner->m_scheme == "https")) {
            return inner->origin();
        }
        return "null";
    }
    if (m_scheme == "http" || m_scheme == "https" || m_scheme == "ws" || m_scheme == "wss" ||
        m_scheme == "ftp") {
        return m_scheme + "://" + host();
    }
    // Covers file URLs and schemes that are not special; the text "null" is a value that two
    // unrelated URLs can share, not an identity.
    return "null";
}

std::vector<FormPair> Url::search_params() const {
    if (!m_query) return {};
    return parse_form_urlencoded(*m_query);
}

// Parses without a base, so the value must be absolute. The assignment follows a successful parse,
// and a failure leaves this URL unchanged.
Result<void> Url::set_href(std::string_view value) {
    *this = TRY(Url::parse(value));
    return {};
}

void Url::set_protocol(std::string_view value) {
    std::string input = remove_tabs_and_newlines(to_valid_utf8(value));
    input.push_back(':');
    (void)basic_parse(input, nullptr, State::scheme_start);
}

void Url::set_username(std::string_view value) {
    if (cannot_have_credentials_or_port()) return;
    // The whole value is the user name, so delimiters such as ":" and "@" are encoded rather than
    // parsed. Empty text removes it.
    m_username = percent_encode(to_valid_utf8(value), PercentEncodeSet::userinfo);
}

void Url::set_password(std::string_view value) {
    if (cannot_have_credentials_or_port()) return;
    m_password = percent_encode(to_valid_utf8(value), PercentEncodeSet::userinfo);
}

// Takes a port along with the host: "h:81" sets both. If the port is then refused, as in
// "h:99999", the new host stays and the old port is kept.
void Url::set_host(std::string_view value) {
    if (m_has_opaque_path) return;
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr, State::host);
}

void Url::set_hostname(std::string_view value) {
    if (m_has_opaque_path) return;
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr,
                      State::hostname);
}

void Url::set_port(std::string_view value) {
    if (cannot_have_credentials_or_port()) return;
    // Handled apart because the port state leaves the stored port alone when it finds no digits.
    if (value.empty()) {
        m_port.reset();
        return;
    }
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr, State::port);
}

void Url::set_pathname(std::string_view value) {
    if (m_has_opaque_path) return;
    // The path states append to `m_path`, so the old segments must go first.
    m_path.clear();
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr,
                      State::path_start);
}

// Spaces before "?" or "#" are kept by the parser, but at the end of a URL it would trim them.
// Once query and fragment are both gone, they are removed so that `href()` reads back as the same
// URL.
void Url::strip_trailing_spaces_from_opaque_path() {
    if (!m_has_opaque_path || m_fragment || m_query) return;
    while (!m_opaque_path.empty() && m_opaque_path.back() == ' ') m_opaque_path.pop_back();
}

void Url::set_search(std::string_view value) {
    // Empty text removes the query, while "?" alone leaves an empty one, which `href()` still
    // shows.
    if (value.empty()) {
        m_query.reset();
        strip_trailing_spaces_from_opaque_path();
        return;
    }
    if (value.front() == '?') value.remove_prefix(1);
    // Replaces the old query and gives the query state the string it appends to.
    m_query = std::string();
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr,
                      State::query);
}

void Url::set_hash(std::string_view value) {
    if (value.empty()) {
        m_fragment.reset();
        strip_trailing_spaces_from_opaque_path();
        return;
    }
    // One leading "#" is taken as the delimiter; a second one belongs to the fragment's text.
    if (value.front() == '#') value.remove_prefix(1);
    m_fragment = std::string();
    (void)basic_parse(remove_tabs_and_newlines(to_valid_utf8(value)), nullptr,
                      State::fragment);
}

}  // namespace tovik::support
