#pragma once
// A record written today, cut to the members a text stored by an earlier
// build holds: what that build wrote must come back byte for byte, while a
// member added since is written beside them.
#include "json/read.hpp"
#include "json/write.hpp"

#include <iterator>
#include <string>
#include <string_view>

namespace tv::test {

inline std::string members_of_stored(const json::Json& written, std::string_view stored) {
  json::Json kept = written;
  const json::Json earlier = json::Json::parse(stored);
  for (auto member = kept.begin(); member != kept.end();) {
    member = earlier.contains(member.key()) ? std::next(member) : kept.erase(member);
  }
  return json::write(kept);
}

}  // namespace tv::test
