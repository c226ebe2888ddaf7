/*
 * Gathers a header block line by line, keeps the raw values of three fields and turns them into an
 * EntityInfo. HeaderFields collects one field at a time; a line that does not begin with a blank
 * closes the field before it, so the last one is kept only once an empty line or complete_field()
 * closes it. interpret() then reads the kept values, with GMime parsing the type and the
 * disposition.
 */
#include "mime_header.hpp"

#include "ascii.hpp"

#include <gmime/gmime.h>

#include <mutex>

namespace tarnwick::mail {
namespace {

// call_once lets g_mime_init run a single time before the first parse, even when several threads
// arrive together. The options returned belong to GMime and are not freed here.
GMimeParserOptions* gmime_options() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
    return g_mime_parser_options_get_default();
}

// A GObject released when it goes out of scope.
template <class T> class GRef {
  public:
    // Takes over the reference that a parse function returns. Copying is deleted because two
    // owners would release the same object twice.
    explicit GRef(T* object) : object_(object) {}
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
    ~GRef() {
        if (object_ != nullptr) g_object_unref(object_);
    }
    T* get() const { return object_; }

  private:
    T* object_;
};

// Copies the text, since a parameter's string belongs to the GMime object and goes with it. Null
// gives no value, while an empty string is still a value.
std::optional<std::string> text_of(const char* value) {
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// A small decimal number (a fragment's number or total), -1 otherwise.
long small_number(const char* value) {
    if (value == nullptr) return -1;
    const std::string_view digits = trim(value);
    // At most six digits keep n within 999999, so it cannot overflow. "12" gives 12, but
    // "1000000", "0000001" and "+5" give -1.
    if (digits.empty() || digits.size() > 6) return -1;
    long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

bool names_uuencode(std::string_view value) {
    // The value still has the blank that followed the field's colon.
    const std::string_view name = trim(value);
    return equals_ignoring_case(name, "x-uuencode") || equals_ignoring_case(name, "uuencode") ||
           equals_ignoring_case(name, "x-uue");
}

void read_content_type(const std::string& value, EntityInfo& info) {
    GRef<GMimeContentType> type(g_mime_content_type_parse(gmime_options(), value.c_str()));
    // Leaves media_type empty, which makes interpret() fall back to the default type.
    if (type.get() == nullptr) return;
    info.media_type = lower_case(std::string(g_mime_content_type_get_media_type(type.get())) + "/" +
                                 g_mime_content_type_get_media_subtype(type.get()));
    if (const char* boundary = g_mime_content_type_get_parameter(type.get(), "boundary"))
        info.boundary = boundary;
    info.name = text_of(g_mime_content_type_get_parameter(type.get(), "name"));
    if (info.media_type == "message/partial") {
        if (const char* id = g_mime_content_type_get_parameter(type.get(), "id"))
            info.partial_id = id;
        info.number = small_number(g_mime_content_type_get_parameter(type.get(), "number"));
        info.total = small_number(g_mime_content_type_get_parameter(type.get(), "total"));
    }
}

std::optional<std::string> disposition_name(const std::string& value) {
    GRef<GMimeContentDisposition> disposition(
        g_mime_content_disposition_parse(gmime_options(), value.c_str()));
    if (disposition.get() == nullptr) return std::nullopt;
    return text_of(g_mime_content_disposition_get_parameter(disposition.get(), "filename"));
}

} // namespace

bool is_field_line(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    // Each character before the colon must be printable ASCII and no space: "Subject: a" is a
    // field line, "From x Mon 10:00" is not. Bytes above 127 fail whether char is signed or not.
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                       [](char c) { return c > ' ' && c < 127; });
}

void HeaderFields::add_line(std::string_view line) {
    if (line.empty() || !is_blank(line.front())) complete_field();
    append(line);
}

void HeaderFields::add_more(std::string_view more) {
    append(more);
}

void HeaderFields::append(std::string_view bytes) {
    // Each append stops at max_bytes_, so the subtraction does not wrap. With a limit of 10 and 8
    // bytes held, 5 more add 2 and set overflowed_.
    const std::size_t n = std::min(bytes.size(), max_bytes_ - field_.size());
    if (n < bytes.size()) overflowed_ = true;
    field_.append(bytes.substr(0, n));
}

void HeaderFields::complete_field() {
    const std::size_t colon = field_.find(':');
    // Text without a colon is dropped, as is the empty field that the first line closes.
    if (colon != std::string::npos) {
        const std::string_view name = trim(std::string_view(field_).substr(0, colon));
        std::string value = field_.substr(colon + 1);
        // The first of each field counts, as a repeated one is an error.
        if (equals_ignoring_case(name, "content-type") && !content_type)
            content_type = std::move(value);
        else if (equals_ignoring_case(name, "content-disposition") && !disposition)
            disposition = std::move(value);
        else if (equals_ignoring_case(name, "content-transfer-encoding") && !transfer_encoding)
            transfer_encoding = std::move(value);
    }
    // Gives the next field the whole limit again; overflowed_ stays set.
    field_.clear();
}

EntityInfo interpret(const HeaderFields& fields, std::string_view default_type) {
    EntityInfo info;
    // A type without a "/" is no type (GMime would make it
    // application/octet-stream): the default holds, as for none.
    if (fields.content_type && fields.content_type->find('/') != std::string::npos)
        read_content_type(*fields.content_type, info);
    if (info.media_type.empty()) info.media_type = default_type;
    if (fields.disposition) {
        // A filename here replaces the name from the content type, which stands when the
        // disposition has none.
        if (auto name = disposition_name(*fields.disposition)) info.name = std::move(name);
    }
    if (fields.transfer_encoding) {
        info.encoding = transfer_encoding(*fields.transfer_encoding);
        info.uuencoded = names_uuencode(*fields.transfer_encoding);
    }
    // Only ever sets the flag, so one already set by the transfer encoding is kept.
    if (info.media_type == "application/x-uuencode" || info.media_type == "text/x-uuencode")
        info.uuencoded = true;
    return info;
}

} // namespace tarnwick::mail
