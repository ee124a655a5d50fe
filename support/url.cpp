/*
 * Parses URL strings, alone or against a base URL, into Url fields, and writes those fields back
 * out as text. Url::parse trims and cleans the input, then UrlParser feeds it one byte at a time
 * to step. step acts on state_ and may move pointer_ back so that the next state sees the same
 * byte again. After the last byte, step runs with kEof so that any state can finish what it holds.
 * Text collects in buffer_ until a delimiter decides what it was. The accessors below build their
 * text from the stored fields, and origin also parses a blob URL's path.
 */
#include "support/url.h"

#include <utility>

#include "support/ascii.h"
#include "support/lossy_utf8.h"
#include "support/percent_encoding.h"
#include "support/url_host.h"

namespace palmora {

namespace {

// at() returns this past either end of the input; real bytes come back as 0 to 255, so they never
// match it.
constexpr int kEof = -1;

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr SpecialScheme kSpecialSchemes[] = {
    {"ftp", 21}, {"file", std::nullopt}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443},
};

const SpecialScheme* findSpecial(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes)
    if (special.name == scheme)
      return &special;
  return nullptr;
}

bool isAsciiAlpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(int c) {
  return c >= '0' && c <= '9';
}

// A two-byte segment such as "C:" or "c|"; the "|" form is rewritten to ":" when it becomes the
// first segment of a file path.
bool isWindowsDriveLetter(std::string_view text) {
  return text.size() == 2 && isAsciiAlpha(static_cast<unsigned char>(text[0])) &&
         (text[1] == ':' || text[1] == '|');
}

bool isNormalizedWindowsDriveLetter(std::string_view text) {
  return isWindowsDriveLetter(text) && text[1] == ':';
}

// True for "C:", "C:/x" and "C:?q", and false for "C:x", where the drive letter runs into more
// text.
bool startsWithWindowsDriveLetter(std::string_view text) {
  if (text.size() < 2 || !isWindowsDriveLetter(text.substr(0, 2)))
    return false;
  if (text.size() == 2)
    return true;
  char third = text[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool isSingleDotSegment(std::string_view s) {
  return s == "." || equalsIgnoringAsciiCase(s, "%2e");
}

bool isDoubleDotSegment(std::string_view s) {
  return s == ".." || equalsIgnoringAsciiCase(s, ".%2e") || equalsIgnoringAsciiCase(s, "%2e.") ||
         equalsIgnoringAsciiCase(s, "%2e%2e");
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string cleanInput(std::string_view input) {
  std::size_t start = 0, end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20)
    ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20)
    --end;
  std::string out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r')
      out += input[i];
  return decodeUtf8Lossy(out);
}

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

} // namespace

// The basic URL parser: a state machine over the input's bytes (UTF-8).
class UrlParser {
public:
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  // Runs step once per byte, then once more with kEof at pointer_ == size; a reconsume at that
  // point moves pointer_ back, so the new state also gets the kEof step before the check below
  // ends the loop.
  Result<Url> run() {
    for (;; ++pointer_) {
      std::optional<Error> failure = step(at(pointer_));
      if (failure)
        return std::move(*failure);
      if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size()))
        break;
    }
    return std::move(url_);
  }

private:
  int at(std::ptrdiff_t i) const {
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(input_.size()))
      return kEof;
    return static_cast<unsigned char>(input_[static_cast<std::size_t>(i)]);
  }
  // The text after the current byte, used to look one byte ahead, for example for the second "/"
  // of "//".
  std::string_view remaining() const {
    std::size_t next = static_cast<std::size_t>(pointer_ + 1);
    return next >= input_.size() ? std::string_view() : std::string_view(input_).substr(next);
  }
  std::string_view fromPointer() const {
    std::size_t here = static_cast<std::size_t>(pointer_);
    return here >= input_.size() ? std::string_view() : std::string_view(input_).substr(here);
  }
  bool special() const { return special_; }

  // special_ caches whether the scheme is special, and step reads only the cache, so every scheme
  // change must go through here.
  void setScheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = findSpecial(url_.scheme_) != nullptr;
  }

  void shortenPath() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && isNormalizedWindowsDriveLetter(url_.path_[0]))
      return;
    if (!url_.path_.empty())
      url_.path_.pop_back();
  }

  void copyAuthority(const Url& from) {
    url_.username_ = from.username_;
    url_.password_ = from.password_;
    url_.host_ = from.host_;
    url_.port_ = from.port_;
  }

  std::optional<Error> setHost(bool opaque) {
    Result<std::string> host = parseUrlHost(buffer_, opaque);
    if (!host)
      return host.error();
    url_.host_ = std::move(host.value());
    buffer_.clear();
    return std::nullopt;
  }

  // Starts the query or fragment when `c` begins one.
  bool startQueryOrFragment(int c) {
    if (c == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else {
      return false;
    }
    return true;
  }

  // step returns and run then advances pointer_, so backing up one makes the new state see c
  // again.
  void reconsumeIn(State state) {
    state_ = state;
    --pointer_;
  }

  static Error emptyHost() { return makeError("empty host", "EmptyHost"); }

  std::optional<Error> step(int c);

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  std::ptrdiff_t pointer_ = 0;
  std::string buffer_;
  bool atSignSeen_ = false;
  bool insideBrackets_ = false;
  bool passwordTokenSeen_ = false;
  bool special_ = false; // of url_'s scheme
};

std::optional<Error> UrlParser::step(int c) {
  switch (state_) {
  case State::SchemeStart:
    if (isAsciiAlpha(c)) {
      buffer_ += toLowerAscii(static_cast<char>(c));
      state_ = State::Scheme;
    } else {
      reconsumeIn(State::NoScheme);
    }
    return std::nullopt;

  case State::Scheme:
    if (isAsciiAlpha(c) || isAsciiDigit(c) || c == '+' || c == '-' || c == '.') {
      buffer_ += toLowerAscii(static_cast<char>(c));
    } else if (c == ':') {
      // A moved-from string has an unspecified value, so the clear below is what empties the
      // buffer for the next state.
      setScheme(std::move(buffer_));
      buffer_.clear();
      if (url_.scheme_ == "file") {
        state_ = State::File;
      } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
        state_ = State::SpecialRelativeOrAuthority;
      } else if (special()) {
        state_ = State::SpecialAuthoritySlashes;
      } else if (remaining().starts_with('/')) {
        state_ = State::PathOrAuthority;
        ++pointer_;
      } else {
        // Anything else after a non-special scheme, as in "mailto:a", becomes one opaque string
        // held in the single path segment.
        url_.opaque_path_ = true;
        url_.path_ = {""};
        state_ = State::OpaquePath;
      }
    } else {
      // No ":" ended the letters, so they were not a scheme; pointer_ = -1 makes the loop restart
      // at byte 0 in NoScheme, as for "foo/bar".
      buffer_.clear();
      state_ = State::NoScheme;
      pointer_ = -1;
    }
    return std::nullopt;

  case State::NoScheme:
    // A base with an opaque path accepts only a fragment-only reference such as "#top".
    if (!base_ || (base_->opaque_path_ && c != '#'))
      return makeError("relative URL without a base", "RelativeUrlWithoutBase");
    if (base_->opaque_path_ && c == '#') {
      setScheme(base_->scheme_);
      url_.path_ = base_->path_;
      url_.opaque_path_ = true;
      url_.query_ = base_->query_;
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else {
      state_ = base_->scheme_ != "file" ? State::Relative : State::File;
      --pointer_;
    }
    return std::nullopt;

  case State::SpecialRelativeOrAuthority:
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      reconsumeIn(State::Relative);
    }
    return std::nullopt;

  case State::PathOrAuthority:
    if (c == '/') {
      state_ = State::Authority;
    } else {
      reconsumeIn(State::Path);
    }
    return std::nullopt;

  case State::Relative:
    setScheme(base_->scheme_);
    if (c == '/' || (special() && c == '\\')) {
      state_ = State::RelativeSlash;
    } else {
      copyAuthority(*base_);
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (!startQueryOrFragment(c) && c != kEof) {
        url_.query_.reset();
        shortenPath();
        reconsumeIn(State::Path);
      }
    }
    return std::nullopt;

  case State::RelativeSlash:
    if (special() && (c == '/' || c == '\\')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
    } else if (c == '/') {
      state_ = State::Authority;
    } else {
      // With a single slash, as in "/x", only the authority is copied and the path starts empty.
      copyAuthority(*base_);
      reconsumeIn(State::Path);
    }
    return std::nullopt;

  case State::SpecialAuthoritySlashes:
    if (c == '/' && remaining().starts_with('/')) {
      state_ = State::SpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      // Special schemes accept missing slashes, so "http:h" reaches the authority too.
      reconsumeIn(State::SpecialAuthorityIgnoreSlashes);
    }
    return std::nullopt;

  case State::SpecialAuthorityIgnoreSlashes:
    if (c != '/' && c != '\\') {
      reconsumeIn(State::Authority);
    }
    return std::nullopt;

  case State::Authority:
    if (c == '@') {
      if (atSignSeen_)
        buffer_ = "%40" + buffer_;
      atSignSeen_ = true;
      for (char byte : buffer_) {
        if (byte == ':' && !passwordTokenSeen_) {
          passwordTokenSeen_ = true;
          continue;
        }
        appendPercentEncoded(passwordTokenSeen_ ? url_.password_ : url_.username_,
                             static_cast<unsigned char>(byte), PercentEncodeSet::Userinfo);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (atSignSeen_ && buffer_.empty())
        return emptyHost();
      // Rewinds so that Host re-reads the buffered text: with buffer "h" ending before index i,
      // pointer_ becomes i - 2 and the loop's increment lands on "h".
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(c);
    }
    return std::nullopt;

  case State::Host:
    // insideBrackets_ keeps the colons of "[::1]" from starting the port.
    if (c == ':' && !insideBrackets_) {
      if (buffer_.empty())
        return emptyHost();
      if (auto failure = setHost(!special()))
        return failure;
      state_ = State::Port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      // Backs up so that PathStart sees the delimiter; non-special schemes may have an empty host
      // here, special ones may not.
      --pointer_;
      if (special() && buffer_.empty())
        return emptyHost();
      if (auto failure = setHost(!special()))
        return failure;
      state_ = State::PathStart;
    } else {
      if (c == '[')
        insideBrackets_ = true;
      if (c == ']')
        insideBrackets_ = false;
      buffer_ += static_cast<char>(c);
    }
    return std::nullopt;

  case State::Port:
    if (isAsciiDigit(c)) {
      buffer_ += static_cast<char>(c);
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (!buffer_.empty()) {
        std::uint32_t port = 0;
        // Checking after every digit keeps port at or below 655359, so the uint32_t never wraps;
        // leading zeros are accepted, so "0080" is 80.
        for (char digit : buffer_) {
          port = port * 10 + static_cast<std::uint32_t>(digit - '0');
          if (port > 65535)
            return makeError("port out of range", "InvalidPort");
        }
        const SpecialScheme* scheme = findSpecial(url_.scheme_);
        if (scheme && scheme->port == port)
          url_.port_.reset();
        else
          url_.port_ = static_cast<std::uint16_t>(port);
        buffer_.clear();
      }
      reconsumeIn(State::PathStart);
    } else {
      // Any other byte, as in "h:8a", fails the whole parse.
      return makeError("invalid port", "InvalidPort");
    }
    return std::nullopt;

  case State::File:
    setScheme("file");
    url_.host_ = "";
    if (c == '/' || c == '\\') {
      state_ = State::FileSlash;
    } else if (base_ && base_->scheme_ == "file") {
      url_.host_ = base_->host_;
      url_.path_ = base_->path_;
      url_.query_ = base_->query_;
      if (!startQueryOrFragment(c) && c != kEof) {
        url_.query_.reset();
        // A reference starting with a drive letter, such as "D:/x", replaces the base path
        // entirely instead of shortening it.
        if (!startsWithWindowsDriveLetter(fromPointer()))
          shortenPath();
        else
          url_.path_.clear();
        reconsumeIn(State::Path);
      }
    } else {
      reconsumeIn(State::Path);
    }
    return std::nullopt;

  case State::FileSlash:
    if (c == '/' || c == '\\') {
      state_ = State::FileHost;
    } else {
      if (base_ && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        if (!startsWithWindowsDriveLetter(fromPointer()) && !base_->path_.empty() &&
            isNormalizedWindowsDriveLetter(base_->path_[0]))
          url_.path_.push_back(base_->path_[0]);
      }
      reconsumeIn(State::Path);
    }
    return std::nullopt;

  case State::FileHost:
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --pointer_;
      if (isWindowsDriveLetter(buffer_)) {
        state_ = State::Path; // the buffer becomes the first path segment
      } else if (buffer_.empty()) {
        url_.host_ = "";
        state_ = State::PathStart;
      } else {
        if (auto failure = setHost(false))
          return failure;
        if (url_.host_ == "localhost")
          url_.host_ = "";
        state_ = State::PathStart;
      }
    } else {
      buffer_ += static_cast<char>(c);
    }
    return std::nullopt;

  case State::PathStart:
    // A special path's first "/" or "\" is consumed here, and any other byte is reconsumed as the
    // start of the first segment.
    if (special()) {
      state_ = State::Path;
      if (c != '/' && c != '\\')
        --pointer_;
    } else if (!startQueryOrFragment(c) && c != kEof) {
      state_ = State::Path;
      if (c != '/')
        --pointer_;
    }
    return std::nullopt;

  case State::Path: {
    bool slash = c == '/' || (special() && c == '\\');
    // A segment ends at a slash, "?", "#" or the end; dot segments, including their "%2e" forms,
    // are resolved instead of stored.
    if (c == kEof || slash || c == '?' || c == '#') {
      if (isDoubleDotSegment(buffer_)) {
        shortenPath();
        // A final ".." or "." still leaves a trailing slash: "/a/b/.." gives path {"a", ""},
        // written "/a/".
        if (!slash)
          url_.path_.push_back("");
      } else if (isSingleDotSegment(buffer_) && !slash) {
        url_.path_.push_back("");
      } else if (!isSingleDotSegment(buffer_)) {
        // The first segment of a file path may be written "C|"; it is stored as "C:".
        if (url_.scheme_ == "file" && url_.path_.empty() && isWindowsDriveLetter(buffer_))
          buffer_[1] = ':';
        url_.path_.push_back(std::move(buffer_));
      }
      buffer_.clear();
      // Does nothing for a slash, which keeps the parser in Path for the next segment.
      startQueryOrFragment(c);
    } else {
      // '%' is not in the Path set, so existing escapes pass through as typed.
      appendPercentEncoded(buffer_, static_cast<unsigned char>(c), PercentEncodeSet::Path);
    }
    return std::nullopt;
  }

  case State::OpaquePath:
    if (startQueryOrFragment(c)) {
      return std::nullopt;
    }
    if (c == ' ') {
      // A space right before the query or fragment would be lost when re-parsed.
      std::string_view rest = remaining();
      if (rest.starts_with('?') || rest.starts_with('#'))
        url_.path_[0] += "%20";
      else
        url_.path_[0] += ' ';
    } else if (c != kEof) {
      // Only controls and non-ASCII bytes are escaped here; other punctuation stays as typed.
      appendPercentEncoded(url_.path_[0], static_cast<unsigned char>(c), PercentEncodeSet::C0Control);
    }
    return std::nullopt;

  case State::Query:
    if (c == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    } else if (c != kEof) {
      // query_ always holds a value here, because Query is entered only through
      // startQueryOrFragment; special schemes also escape "'".
      appendPercentEncoded(*url_.query_, static_cast<unsigned char>(c),
                           special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
    }
    return std::nullopt;

  case State::Fragment:
    // Every way into Fragment sets fragment_ to "" first.
    if (c != kEof)
      appendPercentEncoded(*url_.fragment_, static_cast<unsigned char>(c), PercentEncodeSet::Fragment);
    return std::nullopt;
  }
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(cleanInput(input), base).run();
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  Result<Url> parsedBase = parse(base);
  // The base's error keeps its kind and gains a prefix in its message.
  if (!parsedBase)
    return makeError("invalid base URL: " + parsedBase.error().message, parsedBase.error().kind);
  return parse(input, &parsedBase.value());
}

bool Url::isSpecial() const {
  return findSpecial(scheme_) != nullptr;
}

std::optional<std::uint16_t> Url::defaultPort() const {
  const SpecialScheme* special = findSpecial(scheme_);
  return special ? special->port : std::nullopt;
}

std::string Url::protocol() const {
  return scheme_ + ":";
}

std::string Url::hostname() const {
  return host_.value_or("");
}

std::string Url::host() const {
  if (!host_)
    return "";
  return port_ ? *host_ + ":" + std::to_string(*port_) : *host_;
}

std::string Url::portText() const {
  return port_ ? std::to_string(*port_) : "";
}

// Each segment gets a leading "/": {"a", ""} gives "/a/", and an empty path gives "".
std::string Url::pathname() const {
  if (opaque_path_)
    return path_.empty() ? "" : path_[0];
  std::string out;
  for (const std::string& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// An empty query gives "" here, although href still writes a lone "?" for it.
std::string Url::search() const {
  return query_ && !query_->empty() ? "?" + *query_ : "";
}

std::string Url::hash() const {
  return fragment_ && !fragment_->empty() ? "#" + *fragment_ : "";
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty())
        out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    out += "/."; // keeps "//" at the path's start from reading as a host
  }
  out += pathname();
  if (query_)
    out += "?" + *query_;
  if (fragment_)
    out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  // A blob URL takes the origin of the http or https URL in its path, and any other blob URL gives
  // "null".
  if (scheme_ == "blob") {
    Result<Url> inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https"))
      return inner->origin();
    return "null";
  }
  if (scheme_ == "file" || !isSpecial())
    return "null";
  // host() includes the port only when it differs from the default, since Port state never stores
  // a default port.
  return scheme_ + "://" + host();
}

} // namespace palmora
