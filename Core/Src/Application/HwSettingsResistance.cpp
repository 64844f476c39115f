// The resistance model: which relay pattern and loop realise a requested resistance, and what
// resistance that setting actually puts between the terminals.
#include "Application/Adjustment.h"
#include "Application/HwSettings.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace HWSETTINGS
{
namespace
{
constexpr double kDecadeStep[DECADES] = {0.1, 1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
constexpr double kSearchWindow = 1.0;

// The pattern of the last request, kept so that the next one reuses its buffer (main loop only;
// every request writes it whole before it is read).
std::string g_requestedPattern;

// A pattern text written in place, group by group, and handed over in one piece: it is built for
// every request, also where only the actual resistance is recomputed.
class PatternText
{
public:
    void setGroup(int k, const char* group)
    {
        char* at = m_text + static_cast<size_t>(k) * (RELAYSPERDECADE + 1);
        std::memcpy(at, group, RELAYSPERDECADE);
        if (k + 1 < DECADES)
            at[RELAYSPERDECADE] = ',';
    }
    void assignTo(std::string& pattern) const { pattern.assign(m_text, PATTERNLENGTH); }

private:
    char m_text[PATTERNLENGTH];
};

// Nearest measured stage strictly within the window; the lower index wins a tie.
long nearestStage(double x, bool shortLoop)
{
    const long count = shortLoop ? ADJUSTMENT::ShortLoopStages : ADJUSTMENT::LongLoopStages;
    long best = -1;
    double bestDistance = kSearchWindow;
    for (long i = 0; i < count; ++i)
    {
        const double s = shortLoop ? ADJUSTMENT::getShortLoopStageResistance(i)
                                   : ADJUSTMENT::getLongLoopStageResistance(i);
        const double distance = std::fabs(x - s);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}
} // namespace

bool getStageCalibrationAvailable()
{
    return ADJUSTMENT::getShortLoopStageResistance(ADJUSTMENT::ShortLoopStages - 1) > 0 &&
           ADJUSTMENT::getLongLoopStageResistance(ADJUSTMENT::LongLoopStages - 1) > 0;
}

double totalresistance(double x, std::string& pattern, bool& shortLoop)
{
    const double rRel = ADJUSTMENT::getRelayResistance();
    const double rLong = ADJUSTMENT::getLongLoopResistance();
    const double rShort = ADJUSTMENT::getShortLoopResistance();
    const double trace = rLong * 0.125 - (rRel + rRel);
    m_DecadeTraceResistance = trace;
    pattern.clear();
    shortLoop = false;
    // A request that is not a number is handled as 0 so no conversion below sees it.
    if (std::isnan(x))
        x = 0.0;

    if (m_enablestagecalibration &&
        x <= ADJUSTMENT::getLongLoopStageResistance(ADJUSTMENT::LongLoopStages - 1))
    {
        const bool inShortLoop =
            x <= ADJUSTMENT::getShortLoopStageResistance(ADJUSTMENT::ShortLoopStages - 1);
        const long stage = nearestStage(x, inShortLoop);
        if (stage >= 0)
        {
            shortLoop = inShortLoop;
            pattern = patternOfStage(stage);
            return inShortLoop ? ADJUSTMENT::getShortLoopStageResistance(stage)
                               : ADJUSTMENT::getLongLoopStageResistance(stage);
        }
    }

    if (x < rShort + 0.9)
    {
        // Short loop: only the 0.1 ohm decade is in the path.
        const double d = x - (rShort + rRel);
        const long g = d < 0 ? 0 : static_cast<long>(d * 10);
        const int digit = static_cast<int>(g % 10);
        double v = rRel + trace + digit * 0.1;
        v += (digit % 2) ? rRel : 2 * rRel;
        PatternText text;
        text.setGroup(0, decadeGroup(digit));
        for (int k = 1; k < DECADES; ++k)
            text.setGroup(k, "XXXXXX");
        text.assignTo(pattern);
        shortLoop = true;
        return (v * 10 + 0.5) / 10;
    }

    // Long loop: every decade is in the path. Far above the loop resistance it is below the
    // 0.01 % level and not subtracted.
    const double xr = x < 10000 * rLong ? x - rLong : x;
    long g = 0;
    if (xr >= 10000000.0)
        g = 99999990;
    else if (xr > 0)
        g = static_cast<long>(xr * 10);
    int digits[DECADES];
    int odd = 0;
    for (int k = 0; k < DECADES; ++k)
    {
        digits[k] = static_cast<int>(g % 10);
        g /= 10;
        odd += digits[k] % 2;
    }
    double total = odd * rRel;
    PatternText text;
    for (int k = 0; k < DECADES; ++k)
    {
        double term = rRel + trace + digits[k] * kDecadeStep[k];
        if (digits[k] % 2 == 0)
            term += rRel;
        total += term;
        text.setGroup(k, decadeGroup(digits[k]));
    }
    text.assignTo(pattern);
    shortLoop = false;
    return total;
}

void setResistance(double x, bool computeOnly)
{
    std::string& pattern = g_requestedPattern;
    bool shortLoop = false;
    m_actualresistance = totalresistance(x, pattern, shortLoop);
    if (computeOnly)
        return;
    VccSetter vcc;
    switchStringpattern(pattern);
    m_usebypass = shortLoop;
    // On every call, whether or not the loop changes: its state is never read back.
    pulseBypassCoil(shortLoop);
}
} // namespace HWSETTINGS
