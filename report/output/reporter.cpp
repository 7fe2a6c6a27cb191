#include "report/output/reporter.h"

#include <sstream>

#include "report/output/html.h"
#include "report/output/json.h"
#include "report/output/openmetrics.h"
#include "report/output/text.h"

namespace report {

namespace {

std::string FindingsText(const std::vector<Finding>& findings)
{
    std::ostringstream out;
    WriteFindings(out, findings);
    return out.str();
}

// The text report as the run reaches its sections: the title apart from
// the sections under it, so that the findings can stand between them.
class TextDocument {
public:
    // The text that `section` adds.
    std::string Add(Section section, const Results& results)
    {
        std::ostringstream out;
        WriteSection(out, section, results);
        std::string text = out.str();
        (section == Section::Header ? mTitle : mBody) += text;
        return text;
    }
    const std::string& Title() const { return mTitle; }
    const std::string& Body() const { return mBody; }

private:
    std::string mTitle;
    std::string mBody;
};

class StreamedText final : public Reporter {
public:
    std::string Reached(Section section, const Results& results) override { return mText.Add(section, results); }
    std::string Finish(const Ending& ending) override { return FindingsText(ending.findings); }

private:
    TextDocument mText;
};

class WholeText final : public Reporter {
public:
    explicit WholeText(bool quiet) : mQuiet(quiet) {}
    std::string Reached(Section section, const Results& results) override
    {
        mText.Add(section, results);
        return {};
    }
    std::string Finish(const Ending& ending) override
    {
        std::string text = mText.Title() + FindingsText(ending.findings);
        if (mQuiet) {
            std::ostringstream headline;
            WriteHeadline(headline, ending.results);
            return text + headline.str();
        }
        return text + mText.Body();
    }

private:
    const bool mQuiet;
    TextDocument mText;
};

class Json final : public Reporter {
public:
    std::string Finish(const Ending& ending) override
    {
        return ToJson(ending.results, ending.figures, ending.findings) + "\n";
    }
};

class Line final : public Reporter {
public:
    std::string Finish(const Ending& ending) override
    {
        return OneLine(ending.results, ending.figures, ending.findings);
    }
};

class Html final : public Reporter {
public:
    std::string Finish(const Ending& ending) override
    {
        return ToHtml(ending.results, ending.figures, ending.findings);
    }
};

class OpenMetrics final : public Reporter {
public:
    std::string Finish(const Ending& ending) override
    {
        return ToOpenMetrics(ending.results, ending.figures, ending.findings, ending.nowSeconds);
    }
};

}  // namespace

std::unique_ptr<Reporter> MakeReporter(Format format, bool streamed, bool quiet)
{
    switch (format) {
    case Format::Json: return std::make_unique<Json>();
    case Format::OpenMetrics: return std::make_unique<OpenMetrics>();
    case Format::Line: return std::make_unique<Line>();
    case Format::Html: return std::make_unique<Html>();
    case Format::Text: break;
    }
    if (streamed) return std::make_unique<StreamedText>();
    return std::make_unique<WholeText>(quiet);
}

}  // namespace report
