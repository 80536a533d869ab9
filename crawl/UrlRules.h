// Purely textual URL rules: nothing is normalised, and two URLs that differ in any character are
// different URLs.
#pragma once

#include <string>
#include <string_view>

namespace zelmora {

// Scheme and host of an http or https URL (a port, user information or a query before the first
// "/" included); empty for anything else.
std::string SiteOrigin(std::string_view url);

// Makes link absolute against base, the URL of the page it was found on (may be empty).
std::string ResolveLink(std::string_view link, std::string_view base);

// link begins with "..": drops the page name of base and one folder per "..", never climbing
// above the site root.
std::string ClimbParentDirs(std::string_view link, std::string_view base);

// The last two labels of the host: shop.example.com and example.com share example.com.
std::string DomainKey(std::string_view url);

// url without a leading "http://" or "https://" (either in any letter case).
std::string_view StripScheme(std::string_view url);

} // namespace zelmora
