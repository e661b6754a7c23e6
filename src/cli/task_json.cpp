/*
 * Converts a reminder record to a JSON object and back. TaskToJson writes every field under its
 * own name, with the period as a nested object. TaskFromJson works on a copy of the task and sends
 * each field through a FieldReader, which checks the type, notes the key as known and holds the
 * first error. NoOtherKeys must come after the field calls, because it rejects whatever they did
 * not ask for. The caller's task changes only when the outer object and the period have both
 * passed.
 */
#include "cli/task_json.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace
{
// The size is passed along, so text with a zero byte inside is not cut short there.
QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Field readers: each takes the key if present and checks its type.
class FieldReader
{
public:
    // The object is held by reference and must outlive the reader. The prefix goes before the key
    // in error texts, so a nested field is named by its full path.
    FieldReader(const QJsonObject& object, std::string prefix)
        : m_object(object), m_prefix(std::move(prefix))
    {
    }

    // An absent key is a success and leaves value alone; the other readers keep the same rule.
    bool Int64(const char* key, std::int64_t& value)
    {
        m_known.insert(key);
        const auto it = m_object.find(QLatin1String(key));
        if (it == m_object.end())
            return true;
        const QJsonValue v = it.value();
        const double d = v.toDouble();
        // The smallest 64-bit number serves as the answer for "not a whole number in range". The
        // value comes from here and not from d, because a double is exact only up to 2^53:
        // 9007199254740993 would lose its last digit.
        const qint64 i = v.toInteger(std::numeric_limits<qint64>::min());
        // Refuses non-numbers, fractions such as 1.5, and whole numbers out of range: 1e19 makes
        // toInteger return the fallback while d is something else. If d is -2^63 itself, the
        // fallback is the true value and is accepted.
        if (!v.isDouble() || !std::isfinite(d) || d != std::floor(d) ||
            (i == std::numeric_limits<qint64>::min() && d != -9223372036854775808.0))
            return Fail(key, "an integer");
        value = i;
        return true;
    }

    bool Int32(const char* key, std::int32_t& value)
    {
        // Starts from the current value, so an absent key passes the range check and writes the
        // same number back. 2147483648 is read as a 64-bit number and then refused.
        std::int64_t wide = value;
        if (!Int64(key, wide))
            return false;
        if (wide < std::numeric_limits<std::int32_t>::min() ||
            wide > std::numeric_limits<std::int32_t>::max())
            return Fail(key, "a 32-bit integer");
        value = static_cast<std::int32_t>(wide);
        return true;
    }

    bool Time(const char* key, CLocalTime& value)
    {
        std::int64_t seconds = value.GetSeconds();
        if (!Int64(key, seconds))
            return false;
        // Any 64-bit count of seconds is accepted; no calendar range is checked here.
        value.SetSeconds(seconds);
        return true;
    }

    bool Bool(const char* key, bool& value)
    {
        m_known.insert(key);
        const auto it = m_object.find(QLatin1String(key));
        if (it == m_object.end())
            return true;
        if (!it.value().isBool())
            return Fail(key, "true or false");
        value = it.value().toBool();
        return true;
    }

    bool String(const char* key, std::string& value)
    {
        m_known.insert(key);
        const auto it = m_object.find(QLatin1String(key));
        if (it == m_object.end())
            return true;
        if (!it.value().isString())
            return Fail(key, "a string");
        value = it.value().toString().toStdString();
        return true;
    }

    bool Strings(const char* key, std::vector<std::string>& value)
    {
        m_known.insert(key);
        const auto it = m_object.find(QLatin1String(key));
        if (it == m_object.end())
            return true;
        if (!it.value().isArray())
            return Fail(key, "an array of strings");
        // Collected apart, so a wrong item in the middle leaves value as it was. An empty array is
        // valid and clears the list.
        std::vector<std::string> list;
        for (const QJsonValue& item : it.value().toArray())
        {
            if (!item.isString())
                return Fail(key, "an array of strings");
            list.push_back(item.toString().toStdString());
        }
        value = std::move(list);
        return true;
    }

    // Present and an object: its value in sub (the key is then known).
    bool Object(const char* key, QJsonObject& sub, bool& present)
    {
        m_known.insert(key);
        const auto it = m_object.find(QLatin1String(key));
        // Lets the caller tell an absent object from an empty one, as both return true.
        present = it != m_object.end();
        if (!present)
            return true;
        if (!it.value().isObject())
            return Fail(key, "an object");
        sub = it.value().toObject();
        return true;
    }

    // Works from the keys the earlier calls have noted, so it must be the last call on a reader. A
    // misspelt "nyears" inside the period is reported as "m_period.nyears".
    bool NoOtherKeys()
    {
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
        {
            const std::string key = it.key().toStdString();
            if (!m_known.count(key))
            {
                m_error = "unknown key \"" + m_prefix + key + "\"";
                return false;
            }
        }
        return true;
    }

    const std::string& Error() const { return m_error; }

private:
    // Returns false so that a reader can report and leave in one statement. With the prefix
    // "m_period." a bad nDays reads: "m_period.nDays" must be a 32-bit integer.
    bool Fail(const char* key, const char* what)
    {
        m_error = "\"" + m_prefix + key + "\" must be " + what;
        return false;
    }

    const QJsonObject& m_object;
    std::string m_prefix;
    // Keys asked for so far, whether or not the object has them.
    std::set<std::string> m_known;
    std::string m_error;
};
} // namespace

// The names must match those in TaskFromJson letter for letter: a key written here but not read
// there would make the dump fail as input with an unknown key.
QJsonObject TaskToJson(const CTask& task)
{
    QJsonObject period;
    period.insert("nYears", task.m_period.nYears);
    period.insert("nMonths", task.m_period.nMonths);
    period.insert("nDays", task.m_period.nDays);
    period.insert("nHours", task.m_period.nHours);
    period.insert("nMinutes", task.m_period.nMinutes);
    period.insert("nSeconds", task.m_period.nSeconds);
    period.insert("nDaysBefore", task.m_period.nDaysBefore);

    QJsonArray music;
    for (const std::string& file : task.m_arrMusic)
        music.append(Utf8(file));

    QJsonObject object;
    object.insert("m_nID", task.m_nID);
    object.insert("m_bActive", task.m_bActive);
    object.insert("m_strDescription", Utf8(task.m_strDescription));
    object.insert("m_strMessage", Utf8(task.m_strMessage));
    object.insert("m_nSkinID", task.m_nSkinID);
    object.insert("m_bNeverSkip", task.m_bNeverSkip);
    object.insert("m_nTimeMode", task.m_nTimeMode);
    object.insert("m_arrMusic", music);
    object.insert("m_bRandomOrder", task.m_bRandomOrder);
    object.insert("m_bShutdownAfter", task.m_bShutdownAfter);
    object.insert("m_bStopOnConfirm", task.m_bStopOnConfirm);
    object.insert("m_bStopAfterMusic", task.m_bStopAfterMusic);
    object.insert("m_nRepeatTimes", task.m_nRepeatTimes);
    object.insert("m_nLastSeconds", task.m_nLastSeconds);
    // The cast matters where std::int64_t is long: QJsonValue has no constructor for long, and the
    // call would be ambiguous.
    object.insert("m_timeStart", static_cast<qint64>(task.m_timeStart.GetSeconds()));
    object.insert("m_timeLastRemind", static_cast<qint64>(task.m_timeLastRemind.GetSeconds()));
    object.insert("m_timeSkip", static_cast<qint64>(task.m_timeSkip.GetSeconds()));
    object.insert("m_period", period);
    return object;
}

bool TaskFromJson(const QJsonObject& object, CTask& task, std::string& error)
{
    CTask result = task;
    FieldReader r(object, "");
    QJsonObject periodObject;
    bool hasPeriod = false;
    // The chain stops at the first field that fails, so error describes that one. Unknown keys
    // come to light only when every known field has the right type.
    const bool ok =
        r.Int32("m_nID", result.m_nID) && r.Bool("m_bActive", result.m_bActive) &&
        r.String("m_strDescription", result.m_strDescription) &&
        r.String("m_strMessage", result.m_strMessage) && r.Int32("m_nSkinID", result.m_nSkinID) &&
        r.Bool("m_bNeverSkip", result.m_bNeverSkip) && r.Int32("m_nTimeMode", result.m_nTimeMode) &&
        r.Strings("m_arrMusic", result.m_arrMusic) &&
        r.Bool("m_bRandomOrder", result.m_bRandomOrder) &&
        r.Bool("m_bShutdownAfter", result.m_bShutdownAfter) &&
        r.Bool("m_bStopOnConfirm", result.m_bStopOnConfirm) &&
        r.Bool("m_bStopAfterMusic", result.m_bStopAfterMusic) &&
        r.Int32("m_nRepeatTimes", result.m_nRepeatTimes) &&
        r.Int32("m_nLastSeconds", result.m_nLastSeconds) &&
        r.Time("m_timeStart", result.m_timeStart) &&
        r.Time("m_timeLastRemind", result.m_timeLastRemind) &&
        r.Time("m_timeSkip", result.m_timeSkip) && r.Object("m_period", periodObject, hasPeriod) &&
        r.NoOtherKeys();
    if (!ok)
    {
        error = r.Error();
        return false;
    }
    // A partial period changes just the members it names: {"m_period": {"nDays": 2}} sets nDays
    // and keeps the other six.
    if (hasPeriod)
    {
        // A second reader has its own set of known keys, so a period member at the top level is
        // still an unknown key.
        FieldReader p(periodObject, "m_period.");
        CRemindPeriod& period = result.m_period;
        if (!(p.Int32("nYears", period.nYears) && p.Int32("nMonths", period.nMonths) &&
              p.Int32("nDays", period.nDays) && p.Int32("nHours", period.nHours) &&
              p.Int32("nMinutes", period.nMinutes) && p.Int32("nSeconds", period.nSeconds) &&
              p.Int32("nDaysBefore", period.nDaysBefore) && p.NoOtherKeys()))
        {
            error = p.Error();
            return false;
        }
    }
    task = std::move(result);
    return true;
}
