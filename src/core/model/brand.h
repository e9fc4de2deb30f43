#pragma once

namespace groovra::Brand {

inline constexpr const char* displayName = "Groovra";
// Reverse-DNS identity; also the keyring service of every stored secret.
inline constexpr const char* bundleID = "app.groovra.Groovra";
inline constexpr const char* version = GROOVRA_VERSION;
inline constexpr const char* company = "Groovra";
inline constexpr const char* companyURL = "https://groovra.app";
inline constexpr const char* contactURL = companyURL;
inline constexpr const char* userAgent = "Groovra/" GROOVRA_VERSION " +https://groovra.app";

}  // namespace groovra::Brand
