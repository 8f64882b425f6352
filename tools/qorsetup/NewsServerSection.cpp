// [newsserver]: nwserver.qor, the settings of the news server, in the
// system directory. Areas are published with the keys NewsGroup,
// Published, OwnName and NewsAccess of their [area N] sections.
//   MaxSessions      most readers at once (0-250, default 250)
//   Port             TCP port of the news service (1-65535, default 119)
//   MailDomain       domain of the addresses made up for authors (255)
//   SystemNameLogin  yes/no: a reader may log in with the BBS's own name
//   OverviewCounts   yes/no: XOVER counts bytes and lines
//   CountPosts       yes/no: a stored post adds 1 to the poster's message counter
//   ListNeedsLogin   yes/no: LIST needs a login and hides closed groups
#include "server/NewsRecords.h"
#include "tools/qorsetup/SetupSection.h"

namespace {

class NewsServerSection : public SetupSection {
 public:
  NewsServerSection() {
    Record.MaxSessions = 250;
    Record.Port = 119;
  }

  std::string Set(const std::string& key, const std::string& value, SetupOutput&) override {
    const std::string k = LowerKey(key);
    long long n = 0;
    std::string why;
    if (k == "maxsessions") {
      if ((why = ParseNumber(value, 0, 250, n)).empty()) Record.MaxSessions = int32_t(n);
      return why;
    }
    if (k == "port") {
      if ((why = ParseNumber(value, 1, 65535, n)).empty()) Record.Port = int32_t(n);
      return why;
    }
    if (k == "maildomain") return SetText(Record.MailDomain, value);
    static const struct {
      const char* Key;
      int Bit;
    } kFlags[] = {{"systemnamelogin", kServerSystemNameLogin},
                  {"overviewcounts", kServerOverviewCounts},
                  {"countposts", kServerCountPosts},
                  {"listneedslogin", kServerListNeedsLogin}};
    for (const auto& f : kFlags) {
      if (k != f.Key) continue;
      bool on = false;
      if (!(why = ParseBoolean(value, on)).empty()) return why;
      const uint32_t bit = 1u << f.Bit;
      Record.ServerFlags = on ? Record.ServerFlags.Get() | bit : Record.ServerFlags.Get() & ~bit;
      return {};
    }
    return "unknown key \"" + key + "\" in [newsserver]";
  }

  std::string Finish(SetupOutput& out) override {
    out.Files[out.Ra.SystemPath.Get() + "nwserver.qor"].assign(reinterpret_cast<const char*>(&Record), sizeof Record);
    return {};
  }

 private:
  ServerRecord Record{};
};

const SectionRegistration kNewsServer("newsserver", [](const std::string& argument, std::string& error) {
  std::unique_ptr<SetupSection> s;
  if (!argument.empty())
    error = "section [newsserver] takes no argument";
  else
    s = std::make_unique<NewsServerSection>();
  return s;
});

}  // namespace
