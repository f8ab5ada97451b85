#pragma once
// Error codes of the platform layer. They are the numbers Windows uses, because the client logs them
// and other programs of the maker compare against them.
#include <cstdint>

namespace plat {

using ErrorCode = uint32_t;

constexpr ErrorCode kOk = 0;
constexpr ErrorCode kErrFileNotFound = 2;
constexpr ErrorCode kErrPathNotFound = 3;
constexpr ErrorCode kErrAccessDenied = 5;
constexpr ErrorCode kErrInvalidHandle = 6;
constexpr ErrorCode kErrNotEnoughMemory = 8;
constexpr ErrorCode kErrInvalidData = 13;
constexpr ErrorCode kErrInvalidParameter = 87;
constexpr ErrorCode kErrInsufficientBuffer = 122;
constexpr ErrorCode kErrAlreadyExists = 183;
constexpr ErrorCode kErrMoreData = 234;
constexpr ErrorCode kErrNoMoreItems = 259;
constexpr ErrorCode kErrNotOwner = 288;
constexpr ErrorCode kErrServiceDoesNotExist = 1060;
constexpr ErrorCode kErrInvalidWindowHandle = 1400;
constexpr ErrorCode kErrCancelled = 1223;
constexpr ErrorCode kErrBadFormat = 11;

constexpr ErrorCode kNteBadSignature = 0x80090006;
constexpr ErrorCode kNteBadAlgid = 0x80090008;
constexpr ErrorCode kNteBadKeyset = 0x80090016;
constexpr ErrorCode kNteKeysetNotDef = 0x80090019;
constexpr ErrorCode kNteProvTypeNotDef = 0x80090017;
constexpr ErrorCode kNteProvTypeNoMatch = 0x8009001B;
constexpr ErrorCode kNteExists = 0x8009000F;
constexpr ErrorCode kCryptENotFound = 0x80092004;
constexpr ErrorCode kCryptEExists = 0x80092005;
constexpr ErrorCode kCryptEAsn1BadTag = 0x8009310B;

}  // namespace plat
