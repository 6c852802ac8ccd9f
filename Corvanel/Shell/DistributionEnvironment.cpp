#include "Corvanel/Shell/DistributionEnvironment.h"

#include <algorithm>
#include <system_error>

namespace corvanel {

bool isFlatpakRoot(const std::filesystem::path& root) {
    std::error_code failed;
    return std::filesystem::exists(root / ".flatpak-info", failed);
}

bool isSandboxed() {
    static const bool sandboxed = isFlatpakRoot("/");
    return sandboxed;
}

std::optional<QUrl> validatedWebsiteURL(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    std::string_view trimmed = *text;
    const std::string_view blanks = " \t";
    trimmed.remove_prefix(std::min(trimmed.find_first_not_of(blanks), trimmed.size()));
    trimmed.remove_suffix(trimmed.size() - (trimmed.find_last_not_of(blanks) + 1));
    // QUrl reports every scheme in lower case; the link must be written with "https" exactly.
    if (!trimmed.starts_with("https:"))
        return std::nullopt;
    QUrl url(QString::fromUtf8(trimmed.data(), static_cast<qsizetype>(trimmed.size())), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<QUrl> websiteURL() {
#ifdef CORVANEL_WEBSITE_URL
    return validatedWebsiteURL(std::string_view(CORVANEL_WEBSITE_URL));
#else
    return std::nullopt;
#endif
}

} // namespace corvanel
