/*
 * Turns an address into the origin a page reports for it, and any text into a double-quoted
 * JavaScript string literal.
 */
#include "PageOrigin.h"

#include <glib.h>

#include <cstdio>

namespace vexlo::helper
{

std::string originOf (const char* address)
{
    if (address == nullptr)
        return {};

    GUri* uri = g_uri_parse (address, G_URI_FLAGS_NONE, nullptr);

    if (uri == nullptr)
        return {};

    std::string origin;
    const char* scheme = g_uri_get_scheme (uri);
    const char* host = g_uri_get_host (uri);

    if (scheme != nullptr && host != nullptr && *host != '\0')
    {
        gchar* lowerScheme = g_ascii_strdown (scheme, -1);
        gchar* lowerHost = g_ascii_strdown (host, -1);
        const std::string schemeText (lowerScheme);

        if (schemeText == "http" || schemeText == "https")
        {
            const auto defaultPort = schemeText == "https" ? 443 : 80;
            const auto port = g_uri_get_port (uri);
            const std::string hostText (lowerHost);

            origin = schemeText + "://";
            origin += hostText.find (':') != std::string::npos ? "[" + hostText + "]" : hostText;

            if (port > 0 && port != defaultPort)
                origin += ":" + std::to_string (port);
        }

        g_free (lowerScheme);
        g_free (lowerHost);
    }

    g_uri_unref (uri);
    return origin;
}

std::string quoteForScript (const std::string& text)
{
    std::string quoted = "\"";

    for (const auto c : text)
    {
        const auto octet = static_cast<unsigned char> (c);

        // Bytes of 0x80 and above pass unchanged, so multi-byte UTF-8 stays whole.
        if (c == '"' || c == '\\')
        {
            quoted += '\\';
            quoted += c;
        }
        else if (octet < 0x20)
        {
            char escaped[8];
            std::snprintf (escaped, sizeof (escaped), "\\u%04x", octet);
            quoted += escaped;
        }
        else
        {
            quoted += c;
        }
    }

    return quoted + "\"";
}

} // namespace vexlo::helper
