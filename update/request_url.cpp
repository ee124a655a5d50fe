#include "update/request_url.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace palmora {
namespace {

struct UrlHandleFree {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleFree>;

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// "%" and two hex digits become that byte; anything else, a lone "%" included, stays.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexValue(text[i + 1]);
      const int low = hexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0, minimum = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + length > text.size())
      return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

std::string base64(std::string_view bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int written = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                      static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(written));
}

std::optional<std::string> getPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(handle, part, &value, flags) != CURLUE_OK || value == nullptr)
    return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string lowerAscii(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return text;
}

} // namespace

std::optional<std::string> basicAuthorizationFromUrl(std::string_view username, std::string_view password) {
  const std::string user = percentDecode(username);
  const std::string secret = percentDecode(password);
  if (!isUtf8(user) || !isUtf8(secret))
    return std::nullopt;
  return "Basic " + base64(user + ":" + secret);
}

Result<RequestUrl> parseRequestUrl(std::string_view text) {
  const auto invalid = [&](std::string_view why) {
    return makeError("invalid request URL: " + std::string(why), "Url");
  };
  UrlHandle handle(curl_url());
  if (!handle)
    return invalid("out of memory");
  const std::string input(text);
  if (const auto code = curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), 0); code != CURLUE_OK) {
    return invalid(curl_url_strerror(code));
  }
  RequestUrl url;
  url.scheme = lowerAscii(getPart(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (url.scheme != "http" && url.scheme != "https")
    return invalid("the scheme must be http or https");
  url.host = lowerAscii(getPart(handle.get(), CURLUPART_HOST).value_or(""));
  if (url.host.empty())
    return invalid("no host");
  const auto port = getPart(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  url.origin = url.scheme + "://" + url.host + ":" + port;

  const auto user = getPart(handle.get(), CURLUPART_USER);
  const auto password = getPart(handle.get(), CURLUPART_PASSWORD);
  if (user || password) {
    url.authorization = basicAuthorizationFromUrl(user.value_or(""), password.value_or(""));
    // Credentials never travel inside the URL: a request line carries no user info, and
    // libcurl must not turn them into an Authorization header of its own.
    curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  }
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  auto href = getPart(handle.get(), CURLUPART_URL);
  if (!href)
    return invalid("cannot be written back");
  url.href = std::move(*href);
  return url;
}

} // namespace palmora
