/*
 * Checks the text that detailedDescription makes from different exceptions, and the replacement of
 * web addresses and signature values that withoutAddresses does on plain strings.
 */
#include "Velmora/Models/Uploads/ErrorDetail.h"

#include "TYHelpers/Cancellation.h"
#include "TYHelpers/DomainError.h"

#include <gtest/gtest.h>

using namespace vlm;

TEST(ErrorDetail, KindsOfError) {
    EXPECT_EQ(detailedDescription(std::make_exception_ptr(CancellationError())), "Cancelled");
    // A cancellation reported as a domain error reads the same as the exception type; its code 3
    // and message "x" do not show.
    EXPECT_EQ(detailedDescription(std::make_exception_ptr(DomainError(cancellationErrorDomain, 3, "x"))),
              "Cancelled");
    EXPECT_EQ(detailedDescription(std::make_exception_ptr(DomainError("NSURLErrorDomain", -1001, "timed out"))),
              "[NSURLErrorDomain -1001] timed out");
    EXPECT_EQ(detailedDescription(std::make_exception_ptr(std::runtime_error("notAuthed"))), "notAuthed");
}

TEST(ErrorDetail, AddressesAndSignaturesNeverReachTheText) {
    struct Case {
        std::string in;
        std::string out;
    };
    // An address ends before a space or closing bracket, its scheme matches in capitals too, and
    // "signatures=fine" stays because a similar word alone is no match.
    const std::vector<Case> cases{
        {"PUT https://bucket.store.example/a/b.mp4?X-Amz-Signature=dead&X-Amz-Credential=k failed",
         "PUT [url] failed"},
        {"(http://127.0.0.1:8080/upload?sig=1)", "([url])"},
        {"query X-Amz-Credential=AKIA/2026&X-Amz-Signature=beef&part=3",
         "query X-Amz-Credential=[redacted]&X-Amz-Signature=[redacted]&part=3"},
        {"HTTPS://Upper.example/x", "[url]"},
        {"no address here, signatures=fine", "no address here, signatures=fine"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(withoutAddresses(c.in), c.out) << c.in;
    // The full description applies the same replacement to an exception's message.
    EXPECT_EQ(detailedDescription(std::make_exception_ptr(
                  std::runtime_error("failed: https://s.example/x?Signature=abc"))),
              "failed: [url]");
}
