#pragma once
// What the window shows under the brand this test program was built with.
#if EXPECT_OWN_BRAND
constexpr const char* kProduct = "quellScope Tolm Driver";
constexpr const char* kCompany = "Quell Technologies, Inc.";
constexpr const char* kStatusLabel = "qsTolm";
#else
constexpr const char* kProduct = "Acme Door Viewer";
constexpr const char* kCompany = "Acme Inc.";
constexpr const char* kStatusLabel = "Acme Door Viewer";
#endif
