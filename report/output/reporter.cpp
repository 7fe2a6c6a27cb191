#include "report/output/reporter.h"

#include <cstddef>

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

class StreamedText final : public Reporter {
public:
    std::string Reached(const TextSections& sections) override
    {
        std::string text;
        if (!mTitleSent) {
            text = sections.title;
            mTitleSent = true;
        }
        const std::string body = sections.body.str();
        if (mSent < body.size()) text.append(body, mSent);
        mSent = body.size();
        return text;
    }
    std::string Finish(const TextSections& sections, const Ending& ending) override
    {
        return Reached(sections) + FindingsText(ending.findings);
    }

private:
    bool mTitleSent = false;
    std::size_t mSent = 0;  // of the body
};

class WholeText final : public Reporter {
public:
    explicit WholeText(bool quiet) : mQuiet(quiet) {}
    std::string Reached(const TextSections&) override { return {}; }
    std::string Finish(const TextSections& sections, const Ending& ending) override
    {
        std::string text = sections.title + FindingsText(ending.findings);
        if (mQuiet) {
            std::ostringstream headline;
            WriteHeadline(headline, ending.results);
            return text + headline.str();
        }
        return text + sections.body.str();
    }

private:
    const bool mQuiet;
};

class Json final : public Reporter {
public:
    std::string Reached(const TextSections&) override { return {}; }
    std::string Finish(const TextSections&, const Ending& ending) override
    {
        return ToJson(ending.results, ending.figures, ending.findings) + "\n";
    }
};

class Line final : public Reporter {
public:
    std::string Reached(const TextSections&) override { return {}; }
    std::string Finish(const TextSections&, const Ending& ending) override
    {
        return OneLine(ending.results, ending.figures, ending.findings);
    }
};

class Html final : public Reporter {
public:
    std::string Reached(const TextSections&) override { return {}; }
    std::string Finish(const TextSections&, const Ending& ending) override
    {
        return ToHtml(ending.results, ending.figures, ending.findings);
    }
};

class OpenMetrics final : public Reporter {
public:
    std::string Reached(const TextSections&) override { return {}; }
    std::string Finish(const TextSections&, const Ending& ending) override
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
