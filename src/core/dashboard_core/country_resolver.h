#pragma once

// Which country a monitored server stands in: the user's own words about it,
// the country domain of its host name, and (off the GUI thread only) a
// look-up of its IP address at two IP-geolocation services.

#include "compat/json_text.h"
#include "core/dashboard_core/plan_vocabulary.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string_view>

namespace zorv {

// Display names of the countries the program names itself.
extern const std::array<LabelRow, 14> COUNTRY_NAMES;

struct CountryAlias
{
    std::string_view word;
    std::string_view code;
};
// Words that name a country in a hint, in matching order (first match wins).
extern const std::array<CountryAlias, 39> COUNTRY_HINT_ALIASES;
// Top-level domains that say nothing about a country.
extern const std::array<std::string_view, 19> GENERIC_TLDS;

// The two geolocation services: "/{ip}/json/" on the first, "/{ip}" on the second.
inline constexpr char GEOIP_PRIMARY_DEFAULT_BASE_URL[] = "https://ipapi.co";
inline constexpr char GEOIP_PRIMARY_BASE_URL_ENV[] = "ZORV_IPAPI_BASE_URL";
inline constexpr char GEOIP_SECONDARY_DEFAULT_BASE_URL[] = "https://ipwho.is";
inline constexpr char GEOIP_SECONDARY_BASE_URL_ENV[] = "ZORV_IPWHOIS_BASE_URL";
inline constexpr char GEOIP_USER_AGENT[] = "ZORV/1.0";
// Connecting and each read may take this long.
inline constexpr int GEOIP_TIMEOUT_MS = 3000;

// Two lower-case ASCII letters, or empty.
QString _normalize_country_code(const QString& value);
QString _normalize_country_code(const Json& value);

// An IPv4 address in dotted-decimal form or an IPv6 address (a zone index included).
bool _is_literal_ip(const QString& target);
// The address without an IPv6 zone index ("fe80::1%eth0" -> "fe80::1").
QString strip_ip_zone(const QString& address);
// True for the private, loopback, link-local, multicast and reserved classes
// that are never sent to a geolocation service (and for text that is no address).
bool is_special_purpose_address(const QString& address);

// A target that may be handed to the system ping and the resolver: not empty,
// not starting with "-", without white space or control characters.
bool is_safe_monitor_target(const QString& target);

QString _country_code_from_hint(const QString& text);
QString _country_code_from_target_hint(const QString& target);
// The hint rule on `note_hint`, then the domain rule on `target`.
QString _infer_target_country_code(const QString& target, const QString& note_hint = {});
// The offline inference, then (never on the GUI thread) the host's IPv4
// address asked at the two services. Blocking; safe to run on several
// threads at once. A host name that does not resolve is remembered for the
// rest of the session and not resolved again.
QString _resolve_target_country_code(const QString& target, const QString& note_hint = {});
// Forgets the host names that did not resolve.
void clear_country_lookup_misses();

// The host-name step of the resolution: the first IPv4 address of a name.
using HostResolver = std::function<std::optional<QString>(const QString& host)>;
// Tests replace the system resolver; an empty function restores it.
void set_host_resolver_for_tests(HostResolver resolver);

// The country's name in `lang` (English outside the seven languages), the
// upper-case code for a valid code without a name, empty for an invalid code.
QString _country_label(const QString& country_code, const QString& lang);

}  // namespace zorv
