#include "BaseSystem/Error.h"

#include "BaseSystem/PowerOnState.h"
#include "BaseSystem/ScpiStatus.h"
#include "BaseSystem/Trace.h"
#include "HalCortex.h"

#include <algorithm>
#include <array>

namespace
{
struct TextRow
{
    Error::errnumber code;
    const char* text;
};

// Sorted by descending code (0 first) for a binary search.
constexpr TextRow kTexts[] = {
    {Error::NoError, "No error"},
    {Error::CommandError, "Command error"},
    {Error::InvalidCharacter, "Invalid character"},
    {Error::SyntaxError, "Syntax error"},
    {Error::InvalidSeparator, "Invalid separator"},
    {Error::DataTypeError, "Data type error"},
    {Error::GETNotAllowed, "GET not allowed"},
    {Error::ParameterNotAllowed, "Parameter not allowed"},
    {Error::MissingParameter, "Missing parameter"},
    {Error::CommandHeaderError, "Command header error"},
    {Error::HeaderSeparatorError, "Header separator error"},
    {Error::ProgramMnemonicTooLong, "Program mnemonic too long"},
    {Error::UndefinedHeader, "Undefined header"},
    {Error::HeaderSuffixOutOfRange, "Header suffix out of range"},
    {Error::UnexpectedNumberOfParameters, "Unexpected number of parameters"},
    {Error::NumericDataError, "Numeric data error"},
    {Error::InvalidCharacterInNumber, "Invalid character in number"},
    {Error::ExponentTooLarge, "Exponent too large"},
    {Error::TooManyDigits, "Too many digits"},
    {Error::NumericDataNotAllowed, "Numeric data not allowed"},
    {Error::SuffixError, "Suffix error"},
    {Error::InvalidSuffix, "Invalid suffix"},
    {Error::SuffixTooLong, "Suffix too long"},
    {Error::SuffixNotAllowed, "Suffix not allowed"},
    {Error::CharacterDataError, "Character data error"},
    {Error::InvalidCharacterData, "Invalid character data"},
    {Error::CharacterDataTooLong, "Character data too long"},
    {Error::CharacterDataNotAllowed, "Character data not allowed"},
    {Error::StringDataError, "String data error"},
    {Error::InvalidStringData, "Invalid string data"},
    {Error::StringDataNotAllowed, "String data not allowed"},
    {Error::BlockDataError, "Block data error"},
    {Error::InvalidBlockData, "Invalid block data"},
    {Error::BlockDataNotAllowed, "Block data not allowed"},
    {Error::ExpressionError, "Expression error"},
    {Error::InvalidExpression, "Invalid expression"},
    {Error::ExpressionDataNotAllowed, "Expression data not allowed"},
    {Error::MacroError, "Macro error"},
    {Error::InvalidOutsideMacroDefinition, "Invalid outside macro definition"},
    {Error::InvalidInsideMacroDefinition, "Invalid inside macro definition"},
    {Error::MacroParameterError, "Macro parameter error"},
    {Error::ExecutionError, "Execution error"},
    {Error::InvalidWhileInLocal, "Invalid while in local"},
    {Error::SettingsLostDueToRtl, "Settings lost due to rtl"},
    {Error::CommandProtected, "Command protected"},
    {Error::TriggerError, "Trigger error"},
    {Error::TriggerIgnored, "Trigger ignored"},
    {Error::ArmIgnored, "Arm ignored"},
    {Error::InitIgnored, "Init ignored"},
    {Error::TriggerDeadlock, "Trigger deadlock"},
    {Error::ArmDeadlock, "Arm deadlock"},
    {Error::ParameterError, "Parameter error"},
    {Error::SettingsConflict, "Settings conflict"},
    {Error::DataOutOfRange, "Data out of range"},
    {Error::TooMuchData, "Too much data"},
    {Error::IllegalParameterValue, "Illegal parameter value"},
    {Error::OutOfMemory, "Out of memory"},
    {Error::ListsNotSameLength, "Lists not same length"},
    {Error::DataCorruptOrStale, "Data corrupt or stale"},
    {Error::DataQuestionable, "Data questionable"},
    {Error::InvalidVersion, "Invalid version"},
    {Error::HardwareError, "Hardware error"},
    {Error::HardwareMissing, "Hardware missing"},
    {Error::MassStorageError, "Mass storage error"},
    {Error::MissingMassStorage, "Missing mass storage"},
    {Error::MissingMedia, "Missing media"},
    {Error::CorruptMedia, "Corrupt media"},
    {Error::MediaFull, "Media full"},
    {Error::DirectoryFull, "Directory full"},
    {Error::FileNameNotFound, "File name not found"},
    {Error::FileNameError, "File name error"},
    {Error::MediaProtected, "Media protected"},
    {Error::ExpressionError260, "Expression error"},
    {Error::MathErrorInExpression, "Math error in expression"},
    {Error::MacroError270, "Macro error"},
    {Error::MacroSyntaxError, "Macro syntax error"},
    {Error::MacroExecutionError, "Macro execution error"},
    {Error::IllegalMacroLabel, "Illegal macro label"},
    {Error::MacroParameterError274, "Macro parameter error"},
    {Error::MacroDefinitionTooLong, "Macro definition too long"},
    {Error::MacroRecursionError, "Macro recursion error"},
    {Error::MacroRedefinitionNotAllowed, "Macro redefinition not allowed"},
    {Error::MacroHeaderNotFound, "Macro header not found"},
    {Error::ProgramError, "Program error"},
    {Error::CannotCreateProgram, "Cannot create program"},
    {Error::IllegalProgramName, "Illegal program name"},
    {Error::IllegalVariableName, "Illegal variable name"},
    {Error::ProgramCurrentlyRunning, "Program currently running"},
    {Error::ProgramSyntaxError, "Program syntax error"},
    {Error::ProgramRuntimeError, "Program runtime error"},
    {Error::MemoryUseError, "Memory use error"},
    {Error::OutOfMemory291, "Out of memory"},
    {Error::ReferencedNameDoesNotExist, "Referenced name does not exist"},
    {Error::ReferencedNameAlreadyExists, "Referenced name already exists"},
    {Error::IncompatibleType, "Incompatible type"},
    {Error::DeviceSpecificError, "Device specific error"},
    {Error::SystemError, "System error"},
    {Error::MemoryError, "Memory error"},
    {Error::PUDMemoryLost, "PUD memory lost"},
    {Error::CalibrationMemoryLost, "Calibration memory lost"},
    {Error::SaveRecallMemoryLost, "Save/recall memory lost"},
    {Error::ConfigurationMemoryLost, "Configuration memory lost"},
    {Error::StorageFault, "Storage fault"},
    {Error::OutOfMemory321, "Out of memory"},
    {Error::SelfTestFailed, "Self-test failed"},
    {Error::CalibrationFailed, "Calibration failed"},
    {Error::QueueOverflow, "Queue overflow"},
    {Error::CommunicationError, "Communication error"},
    {Error::ParityErrorInProgramMessage, "Parity error in program message"},
    {Error::FramingErrorInProgramMessage, "Framing error in program message"},
    {Error::InputBufferOverrun, "Input buffer overrun"},
    {Error::TimeOutError, "Time out error"},
    {Error::QueryError, "Query error"},
    {Error::QueryINTERRUPTED, "Query INTERRUPTED"},
    {Error::QueryUNTERMINATED, "Query UNTERMINATED"},
    {Error::QueryDEADLOCKED, "Query DEADLOCKED"},
    {Error::QueryUNTERMINATEDAfterIndefiniteResponse, "Query UNTERMINATED after indefinite response"},
    {Error::PowerOn, "Power on"},
    {Error::UserRequest, "User request"},
    {Error::RequestControl, "Request control"},
    {Error::OperationComplete, "Operation complete"},
    {Error::UnrecoverableErrorRestartedFirmware, "Unrecoverable error: restarted firmware."},
    {Error::TooManyUnrecoverableErrorsRestoredLastFirmwareVersion,
     "Too many unrecoverable errors: restored last firmware version."},
    {Error::FirmwareUpdateFailed, "Firmware update failed."},
};

constexpr bool sortedDescending()
{
    for (std::size_t i = 1; i < std::size(kTexts); ++i)
        if (kTexts[i - 1].code <= kTexts[i].code)
            return false;
    return true;
}
static_assert(std::size(kTexts) == 124, "one row per error number");
static_assert(sortedDescending(), "the text table must be sorted by descending code");

constexpr const char* kUnknownError = "unknown error";
constexpr const char* kQueueFullInfo = "Error queue full";
constexpr const char* kNoErrorReply = "0,\"No error\"";

// 10 ordinary entries and the overflow entry.
constexpr int kOrdinaryEntries = 10;
constexpr int kCapacity = kOrdinaryEntries + 1;
// Info texts up to this length are copied into the slots without touching the heap, so that a
// signal from the USB interrupt (short constant texts) never allocates.
constexpr std::size_t kReservedInfo = 128;

struct Entry
{
    Error::errnumber code = Error::NoError;
    std::string info;
};

// Ring of fixed slots; head is the oldest entry. Once errors were lost, the overflow entry stands
// last until it is read: errors signalled while there is room again go in before it.
struct Queue
{
    std::array<Entry, kCapacity> slots;
    int head = 0;
    int count = 0;
    bool overflowed = false; // the newest entry is the overflow entry

    Queue()
    {
        for (auto& slot : slots)
            slot.info.reserve(kReservedInfo);
    }
    Entry& at(int i) { return slots[static_cast<std::size_t>((head + i) % kCapacity)]; }
    void push(Error::errnumber code, const std::string& info)
    {
        Entry& e = at(count);
        e.code = code;
        e.info.assign(info);
        ++count;
    }
    int ordinaryEntries() const { return count - (overflowed ? 1 : 0); }
    // Appends an entry; after an overflow it goes in just before the overflow entry.
    void pushOrdinary(Error::errnumber code, const std::string& info)
    {
        push(code, info);
        if (overflowed)
            std::swap(at(count - 1), at(count - 2));
    }
};

Queue& queue()
{
    static Queue q;
    return q;
}

const char* textOrUnknown(int code)
{
    const char* text = Error::textOf(code);
    return text ? text : kUnknownError;
}
} // namespace

const char* Error::textOf(int code)
{
    const auto* end = std::end(kTexts);
    const auto* row =
        std::lower_bound(std::begin(kTexts), end, code, [](const TextRow& r, int c) { return r.code > c; });
    return (row != end && row->code == code) ? row->text : nullptr;
}

// The queue is changed from the main loop and from the USB interrupt: every change runs with
// interrupts masked; trace lines are written after the lock is released.
void Error::Signal(const Info& info)
{
    if (info.code == NoError)
        return;
    enum class Outcome
    {
        Queued,
        Overflow,
        Dropped
    } outcome;
    {
        Hal::InterruptLock lock;
        ScpiStatus::Stb.SetBit(ScpiStatus::StbErrorQueue, true);
        Queue& q = queue();
        const int ordinary = q.ordinaryEntries();
        if (ordinary == kOrdinaryEntries)
        {
            outcome = q.overflowed ? Outcome::Dropped : Outcome::Overflow;
            if (!q.overflowed)
            {
                q.push(QueueOverflow, kQueueFullInfo);
                q.overflowed = true;
            }
        }
        else if (ordinary > 0 && q.at(ordinary - 1).code == info.code && q.at(ordinary - 1).info == info.info)
            outcome = Outcome::Dropped;
        else
        {
            q.pushOrdinary(info.code, info.info);
            outcome = Outcome::Queued;
        }
    }
    if (outcome == Outcome::Overflow)
        TraceTrace(5, "Error queue full");
    else if (outcome == Outcome::Queued)
        TraceTrace(5, "Signal error: %s \"%s\"", textOrUnknown(info.code), info.info.c_str());
}

std::string Error::Next()
{
    Entry entry;
    {
        Hal::InterruptLock lock;
        Queue& q = queue();
        if (q.count == 0)
            return kNoErrorReply;
        Entry& oldest = q.at(0);
        entry.code = oldest.code;
        entry.info.swap(oldest.info);
        oldest.info.reserve(kReservedInfo);
        q.head = (q.head + 1) % kCapacity;
        --q.count;
        if (q.count == 0)
        {
            q.overflowed = false;
            ScpiStatus::Stb.ClearBit(ScpiStatus::StbErrorQueue);
        }
    }
    // The code in decimal ("%d"), without printf: SYSTem:ERRor? is a frequent query.
    const int code = static_cast<int>(entry.code);
    char number[8];
    char* d = number + sizeof number;
    for (unsigned magnitude = static_cast<unsigned>(code < 0 ? -code : code);;)
    {
        *--d = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        if (magnitude == 0)
            break;
    }
    if (code < 0)
        *--d = '-';
    std::string reply(d, number + sizeof number);
    reply += ",\"";
    reply += textOrUnknown(entry.code);
    if (!entry.info.empty())
    {
        reply += ';';
        reply += entry.info;
    }
    reply += '"';
    return reply;
}

std::string Error::All()
{
    std::string reply = Next();
    while (Count() > 0)
    {
        reply += ',';
        reply += Next();
    }
    return reply;
}

int Error::Count()
{
    // One aligned word, read whole even while an interrupt queues (the main loop asks every
    // pass): no lock needed.
    return static_cast<const volatile int&>(queue().count);
}

void Error::clear()
{
    Hal::InterruptLock lock;
    Queue& q = queue();
    q.head = 0;
    q.count = 0;
    q.overflowed = false;
    ScpiStatus::Stb.ClearBit(ScpiStatus::StbErrorQueue);
}

namespace
{
// An empty queue, as after a reset.
PowerOnState::Registration g_powerOn(PowerOnState::Stage::BaseSystem, "Error", Error::clear);
} // namespace
