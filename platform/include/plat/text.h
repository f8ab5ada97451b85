#pragma once
// The ANSI code page of the client's target systems is 936 (GBK). The platform layer speaks UTF-8;
// these convert at the places where the client hands over or receives ANSI text.
#include <string>
#include <string_view>

namespace plat {

std::string gbkToUtf8(std::string_view gbk);
std::string utf8ToGbk(std::string_view utf8);

}  // namespace plat
