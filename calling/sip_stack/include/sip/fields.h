// The header values that the stack looks into. Parsers throw sip::exception.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sip {

/// Text that is not SIP, or a message that cannot be written as SIP.
class exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Whether the text can be a method, a header name or a media subtype.
bool is_token(std::string_view text);

/// The ";name=value" list of a URI or a header value. Names have no case; values keep their spelling and quotes.
class parameters {
public:
    /// Reads what follows the first ";".
    static parameters parse(std::string_view list);

    /// The value without its quotes; empty for a bare name.
    std::optional<std::string_view> get(std::string_view name) const;
    void set(std::string_view name, std::string_view value = {});
    void remove(std::string_view name);

    /// Standard parameters come first. Beside a "plvr", the service wants a blank before the first of them.
    void encode(std::string& text) const;

private:
    struct parameter {
        std::string name;
        std::string value;
    };

    std::vector<parameter> list_;
};

/// Every field is as it stands on the wire, escapes included, so that a peer gets its URI back unchanged.
struct uri {
    static uri parse(std::string_view text);
    /// "sip:user@host:port;transport=tcp". Marks that would end the user are escaped; "%" is left alone.
    static uri over_tcp(std::string_view user, std::string_view host, std::uint16_t port);

    std::string text() const;

    std::string scheme;
    std::string user;
    std::string host_port;
    parameters params;
    std::string headers;  ///< with its "?"
};

/// The value of To, From or Contact.
struct name_addr {
    static name_addr parse(std::string_view text);

    /// Leaves out a display name that holds a line break or a zero byte.
    std::string text() const;
    std::string_view tag() const { return params.get("tag").value_or(""); }

    std::string display_name;  ///< without quotes, its quoted-pairs resolved
    sip::uri uri;
    parameters params;
};

struct via {
    static via parse(std::string_view text);

    std::string text() const;
    std::string_view branch() const { return params.get("branch").value_or(""); }

    std::string transport;
    std::string sent_by;
    parameters params;
};

/// A value of the form "word;name=value", such as a Content-Type or a Session-Expires.
struct parameterised {
    explicit parameterised(std::string_view text);

    std::string word;
    parameters params;
};

/// A digest challenge. The values are without quotes.
struct challenge {
    /// Nothing when the WWW-Authenticate value is not a digest challenge.
    static std::optional<challenge> parse(std::string_view text);

    std::string realm;
    std::string nonce;
    std::string opaque;
    std::string qop_options;
};

std::string quoted(std::string_view text);

/// Splits at `separator` wherever that stands outside quotes and angle brackets, and trims the pieces.
std::vector<std::string_view> split_list(std::string_view text, char separator);

}  // namespace sip
