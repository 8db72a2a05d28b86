#include "dictation_text.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace tv::bench {
namespace {

// The commonest words of spoken Mongolian: particles, pronouns, auxiliaries.
constexpr std::string_view kMongolianCommon[] = {
    "бол",    "энэ",    "нь",    "байна", "юм",    "гэж",    "би",     "та",      "бид",     "тэр",     "ба",
    "болон",  "ч",      "л",     "бас",   "маш",   "их",     "одоо",   "өнөөдөр", "маргааш", "өчигдөр", "яагаад",
    "яаж",    "хэзээ",  "хаана", "юу",    "ямар",  "хэн",    "гэхдээ", "харин",   "тэгээд",  "учир",    "тул",
    "байсан", "байгаа", "болно", "байх",  "биш",   "үгүй",   "тийм",   "за",      "дээр",    "доор",    "дотор",
    "гадна",  "хойно",  "өмнө",  "хамт",  "тухай", "үед",    "шиг",    "зөвхөн",  "мөн",     "бүр",     "аль",
    "өөр",    "өөрийн", "миний", "таны",  "манай", "тэдний", "гэсэн",
};

// Content stems; each also appears with case and verb endings further down
// the ranking.
constexpr std::string_view kMongolianStems[] = {
    "хүн",        "ажил",      "гэр",       "хот",      "улс",         "сургууль",  "багш",      "сурагч",
    "ном",        "цаг",       "өдөр",      "шөнө",     "жил",         "сар",       "мөнгө",     "үнэ",
    "дэлгүүр",    "машин",     "зам",       "ус",       "хоол",        "цай",       "сүү",       "мах",
    "талх",       "найз",      "ээж",       "аав",      "ах",          "эгч",       "дүү",       "хүүхэд",
    "эмч",        "эмнэлэг",   "төсөл",     "компани",  "хурал",       "уулзалт",   "асуулт",    "хариулт",
    "санал",      "шийдвэр",   "хууль",     "газар",    "тал",         "уул",       "гол",       "нуур",
    "мод",        "цэцэг",     "нар",       "бороо",    "цас",         "салхи",     "агаар",     "дулаан",
    "хүйтэн",     "утас",      "компьютер", "программ", "систем",      "мэдээлэл",  "мэдээ",     "сонин",
    "кино",       "дуу",       "хөгжим",    "спорт",    "тоглолт",     "баг",       "ялалт",     "оноо",
    "тоо",        "үг",        "өгүүлбэр",  "хэл",      "бичиг",       "захидал",   "баримт",    "тайлан",
    "төлөвлөгөө", "зорилго",   "асуудал",   "шалтгаан", "арга",        "хэрэг",     "хэрэгцээ",  "боломж",
    "эрсдэл",     "эрүүл",     "мэнд",      "сэтгэл",   "санаа",       "бодол",     "хүсэл",     "мөрөөдөл",
    "хайр",       "баяр",      "амжилт",    "алдаа",    "засвар",      "шинэчлэл",  "хувилбар",  "хэрэглэгч",
    "үйлчилгээ",  "худалдаа",  "бараа",     "захиалга", "хүргэлт",     "төлбөр",    "данс",      "банк",
    "зээл",       "хадгаламж", "татвар",    "цалин",    "ажилтан",     "дарга",     "захирал",   "оюутан",
    "хичээл",     "шалгалт",   "дүн",       "судалгаа", "эрдэм",       "шинжилгээ", "технологи", "интернет",
    "сүлжээ",     "текст",     "орчуулга",  "бичлэг",   "микрофон",    "товчлуур",  "дэлгэц",    "цонх",
    "хаалга",     "байр",      "өрөө",      "ширээ",    "сандал",      "аялал",     "онгоц",     "автобус",
    "такси",      "буудал",    "ресторан",  "кафе",     "Улаанбаатар", "Дархан",    "Эрдэнэт",   "Монгол",
    "Хятад",      "Орос",      "Япон",      "Солонгос", "Америк",      "яв",        "ир",        "хий",
    "үз",         "сонс",      "ярь",       "бич",      "унш",         "ав",        "өг",        "ол",
    "хүс",        "чад",       "мэд",       "ойлго",    "эхл",         "дуус",      "ажилла",    "сур",
    "заа",        "асуу",      "хариул",    "төлөвлө",  "шийд",        "илгээ",     "хүлээ",     "нээ",
    "хаа",        "шалга",     "бэлд",      "уулз",     "ярилц",       "сайн",      "муу",       "том",
    "жижиг",      "шинэ",      "хуучин",    "хурдан",   "удаан",       "чухал",     "хялбар",    "хэцүү",
    "сайхан",     "үнэтэй",    "хямд",      "өндөр",    "олон",        "цөөн",      "бүх",       "анхны",
    "сүүлийн",    "дараагийн",
};

// Endings by vowel harmony: stems with a back vowel take the first set.
constexpr std::string_view kBackEndings[] = {"ын",  "д",   "аас", "тай", "ыг", "аар",
                                             "ууд", "лаа", "на",  "сан", "ж",  "ч"};
constexpr std::string_view kFrontEndings[] = {"ийн", "д",   "ээс", "тэй", "ийг", "ээр",
                                              "үүд", "лээ", "нэ",  "сэн", "ж",   "ч"};

// Latin words that turn up inside Mongolian speech.
constexpr std::string_view kLoanWords[] = {
    "meeting", "email",    "project", "deadline", "Zoom",     "Google",  "Slack",   "report",       "update",
    "server",  "API",      "code",    "bug",      "release",  "version", "design",  "app",          "iPhone",
    "Android", "Facebook", "online",  "OK",       "team",     "budget",  "invoice", "presentation", "feedback",
    "link",    "PDF",      "Excel",   "download", "login",    "WiFi",    "laptop",  "Linux",        "Windows",
    "backup",  "cloud",    "data",    "chat",     "Telegram", "YouTube",
};

constexpr std::string_view kEnglishWords[] = {
    "the",          "and",       "to",         "I",          "a",          "we",        "you",        "is",
    "it",           "of",        "that",       "in",         "for",        "this",      "on",         "with",
    "be",           "will",      "can",        "need",       "have",       "please",    "send",       "meeting",
    "tomorrow",     "today",     "team",       "project",    "update",     "report",    "email",      "call",
    "review",       "check",     "about",      "next",       "week",       "time",      "after",      "before",
    "should",       "could",     "would",      "think",      "know",       "want",      "make",       "sure",
    "get",          "let",       "me",         "us",         "them",       "our",       "your",       "their",
    "client",       "customer",  "budget",     "invoice",    "deadline",   "release",   "version",    "server",
    "database",     "bug",       "fix",        "feature",    "design",     "draft",     "document",   "slides",
    "presentation", "feedback",  "schedule",   "calendar",   "morning",    "afternoon", "evening",    "Monday",
    "Tuesday",      "Wednesday", "Thursday",   "Friday",     "quarter",    "revenue",   "sales",      "marketing",
    "contract",     "agreement", "proposal",   "approval",   "question",   "answer",    "problem",    "solution",
    "important",    "urgent",    "quickly",    "soon",       "later",      "already",   "still",      "also",
    "maybe",        "probably",  "definitely", "actually",   "really",     "great",     "thanks",     "sorry",
    "Ulaanbaatar",  "Mongolia",  "flight",     "hotel",      "ticket",     "airport",   "lunch",      "dinner",
    "coffee",       "office",    "remote",     "laptop",     "password",   "account",   "payment",    "transfer",
    "bank",         "training",  "workshop",   "conference", "interview",  "candidate", "hiring",     "onboarding",
    "migration",    "backup",    "deployment", "staging",    "production", "latency",   "throughput", "benchmark",
    "regression",   "rollback",
};

constexpr double kMandelbrotShift = 2.7;  // flattens the very top of the curve
constexpr double kZipfExponent = 1.05;

bool has_back_vowel(std::string_view word) {
  for (std::string_view vowel : {"а", "о", "у", "я", "ё", "ю"}) {
    if (word.find(vowel) != std::string_view::npos) return true;
  }
  return false;
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Fisher–Yates with our own generator, so the ranking is the same everywhere.
void shuffle(std::vector<std::string>& words, std::uint64_t& state) {
  for (std::size_t i = words.size(); i > 1; --i) {
    std::swap(words[i - 1], words[splitmix64(state) % i]);
  }
}

std::vector<std::string> mongolian_ranking(std::uint64_t seed) {
  std::vector<std::string> ranking(std::begin(kMongolianCommon), std::end(kMongolianCommon));

  std::vector<std::string> middle(std::begin(kMongolianStems), std::end(kMongolianStems));
  middle.insert(middle.end(), std::begin(kLoanWords), std::end(kLoanWords));
  shuffle(middle, seed);
  ranking.insert(ranking.end(), middle.begin(), middle.end());

  std::vector<std::string> tail;
  for (std::string_view stem : kMongolianStems) {
    const auto& endings = has_back_vowel(stem) ? kBackEndings : kFrontEndings;
    for (std::string_view ending : endings) tail.push_back(std::string(stem) + std::string(ending));
  }
  shuffle(tail, seed);
  ranking.insert(ranking.end(), tail.begin(), tail.end());
  return ranking;
}

}  // namespace

DictationText::DictationText(std::uint64_t seed)
    : state_(seed),
      mongolian_(ranked(mongolian_ranking(seed))),
      english_(ranked({std::begin(kEnglishWords), std::end(kEnglishWords)})) {}

DictationText::Vocabulary DictationText::ranked(std::vector<std::string> words) {
  Vocabulary v{std::move(words), {}};
  double sum = 0;
  for (std::size_t rank = 0; rank < v.words.size(); ++rank) {
    sum += 1.0 / std::pow(static_cast<double>(rank) + 1 + kMandelbrotShift, kZipfExponent);
    v.cumulative.push_back(sum);
  }
  return v;
}

double DictationText::uniform() { return static_cast<double>(splitmix64(state_) >> 11) * 0x1.0p-53; }

std::uint64_t DictationText::below(std::uint64_t n) { return splitmix64(state_) % n; }

const std::string& DictationText::draw(const Vocabulary& vocabulary) {
  const double target = uniform() * vocabulary.cumulative.back();
  const auto at = std::upper_bound(vocabulary.cumulative.begin(), vocabulary.cumulative.end(), target);
  const auto rank = std::min<std::size_t>(at - vocabulary.cumulative.begin(), vocabulary.words.size() - 1);
  return vocabulary.words[rank];
}

GeneratedDictation DictationText::next() {
  const bool english = below(100) < 12;
  const Vocabulary& vocabulary = english ? english_ : mongolian_;
  // The smaller of two uniform draws: short dictations are the common ones.
  const auto words = 5 + std::min(below(56), below(56));

  std::string text;
  for (std::uint64_t i = 0; i < words; ++i) {
    if (i > 0) text += (below(12) == 0) ? ", " : " ";
    text += draw(vocabulary);
  }
  text += '.';
  return {util::uppercase_first(text), english ? "en-US" : "mn-MN", static_cast<std::int64_t>(words)};
}

}  // namespace tv::bench
