/*
 * Supplies the names and the brand check the viewer shows, read from the version resource of an
 * executable (the running one by default), with built-in defaults as fallback. Lookup loads the
 * resource, takes its first translation table and queries the key, printing a message for each
 * failure. ReadVersionString flushes that output and trims trailing white space. The Get functions
 * replace an empty result with a default, and the brand checks test the product name.
 */
#include "branding/branding.h"

#include <wx/intl.h>

#include <cstdio>

#include "platform/executable.h"
#include "platform/version_resource.h"

const char* const kShortProductLabel = "qsTolm";
const char* const kCopyrightNotice = "Copyright (C) 2009-2026 Quell Technologies, Inc.";

namespace {

const char* const kDefaultCompany = "Quell Technologies, Inc.";
const char* const kDefaultProduct = "quellScope Tolm Driver";

// Built during static initialisation, before any catalogue could be loaded.
const wxString g_applicationTitle = wxGetTranslation(kDefaultProduct);

wxString Lookup(const wxString& path, const wxString& key) {
    platform::VersionResource resource;
    switch (platform::LoadVersionResource(path.utf8_string(), resource)) {
        case platform::VersionLoad::NotFound:
            std::printf("Could not findany version info");
            return {};
        case platform::VersionLoad::ReadFailed:
            std::printf("Failed to get the version information from the file");
            return {};
        case platform::VersionLoad::Loaded:
            break;
    }
    const auto& translations = resource.Translations();
    if (!translations) {
        std::printf("Failed to read translation information from the version buffer");
        return {};
    }
    // Only the first translation entry is used; any other language tables are ignored.
    const std::string table = platform::TranslationTableName(translations->front());
    const auto value = resource.Query(table, key.utf8_string());
    return value ? wxString::FromUTF8(*value) : wxString();
}

wxString OrDefault(const wxString& value, const char* fallback) {
    // An empty value, whether from a failure or a blank entry, gives the fallback, so the Get
    // functions never return empty.
    return value.empty() ? wxString(fallback) : value;
}

// The running program as the system knows it; argv[0] may be a bare name found via PATH.
wxString OwnPath() {
    return wxString::FromUTF8(platform::ExecutablePath());
}

}  // namespace

const wxString& ApplicationTitle() {
    return g_applicationTitle;
}

wxString ReadVersionString(const wxString& path, const wxString& key) {
    wxString result = Lookup(path, key);
    // Flushes so that any failure message Lookup printed appears at once, even when standard
    // output is buffered.
    std::fflush(stdout);
    return result.Trim(true);
}

wxString ReadVersionString(const wxString& key) {
    return ReadVersionString(OwnPath(), key);
}

wxString GetCompanyName(const wxString& path) {
    return OrDefault(ReadVersionString(path, "CompanyName"), kDefaultCompany);
}

wxString GetProductName(const wxString& path) {
    return OrDefault(ReadVersionString(path, "ProductName"), kDefaultProduct);
}

bool IsOwnBrand(const wxString& path) {
    return IsOwnBrandProduct(GetProductName(path));
}

bool IsOwnBrandProduct(const wxString& productName) {
    // Case-sensitive: a name holding only "Quell" with a capital Q is not the own brand.
    return productName.Find("quell") != wxNOT_FOUND;
}

wxString GetCompanyName() {
    return GetCompanyName(OwnPath());
}
wxString GetProductName() {
    return GetProductName(OwnPath());
}
bool IsOwnBrand() {
    return IsOwnBrand(OwnPath());
}
