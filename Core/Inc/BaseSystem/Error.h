// The SCPI error queue: every failure a remote user can learn about, read back with SYSTem:ERRor.
#pragma once

#include <cstdint>
#include <string>

class Error
{
public:
    // SCPI error numbers (the codes of the text table).
    enum errnumber : int16_t
    {
        NoError = 0,
        CommandError = -100,
        InvalidCharacter = -101,
        SyntaxError = -102,
        InvalidSeparator = -103,
        DataTypeError = -104,
        GETNotAllowed = -105,
        ParameterNotAllowed = -108,
        MissingParameter = -109,
        CommandHeaderError = -110,
        HeaderSeparatorError = -111,
        ProgramMnemonicTooLong = -112,
        UndefinedHeader = -113,
        HeaderSuffixOutOfRange = -114,
        UnexpectedNumberOfParameters = -115,
        NumericDataError = -120,
        InvalidCharacterInNumber = -121,
        ExponentTooLarge = -123,
        TooManyDigits = -124,
        NumericDataNotAllowed = -128,
        SuffixError = -130,
        InvalidSuffix = -131,
        SuffixTooLong = -134,
        SuffixNotAllowed = -138,
        CharacterDataError = -140,
        InvalidCharacterData = -141,
        CharacterDataTooLong = -144,
        CharacterDataNotAllowed = -148,
        StringDataError = -150,
        InvalidStringData = -151,
        StringDataNotAllowed = -158,
        BlockDataError = -160,
        InvalidBlockData = -161,
        BlockDataNotAllowed = -168,
        ExpressionError = -170,
        InvalidExpression = -171,
        ExpressionDataNotAllowed = -178,
        MacroError = -180,
        InvalidOutsideMacroDefinition = -181,
        InvalidInsideMacroDefinition = -183,
        MacroParameterError = -184,
        ExecutionError = -200,
        InvalidWhileInLocal = -201,
        SettingsLostDueToRtl = -202,
        CommandProtected = -203,
        TriggerError = -210,
        TriggerIgnored = -211,
        ArmIgnored = -212,
        InitIgnored = -213,
        TriggerDeadlock = -214,
        ArmDeadlock = -215,
        ParameterError = -220,
        SettingsConflict = -221,
        DataOutOfRange = -222,
        TooMuchData = -223,
        IllegalParameterValue = -224,
        OutOfMemory = -225,
        ListsNotSameLength = -226,
        DataCorruptOrStale = -230,
        DataQuestionable = -231,
        InvalidVersion = -233,
        HardwareError = -240,
        HardwareMissing = -241,
        MassStorageError = -250,
        MissingMassStorage = -251,
        MissingMedia = -252,
        CorruptMedia = -253,
        MediaFull = -254,
        DirectoryFull = -255,
        FileNameNotFound = -256,
        FileNameError = -257,
        MediaProtected = -258,
        ExpressionError260 = -260,
        MathErrorInExpression = -261,
        MacroError270 = -270,
        MacroSyntaxError = -271,
        MacroExecutionError = -272,
        IllegalMacroLabel = -273,
        MacroParameterError274 = -274,
        MacroDefinitionTooLong = -275,
        MacroRecursionError = -276,
        MacroRedefinitionNotAllowed = -277,
        MacroHeaderNotFound = -278,
        ProgramError = -280,
        CannotCreateProgram = -281,
        IllegalProgramName = -282,
        IllegalVariableName = -283,
        ProgramCurrentlyRunning = -284,
        ProgramSyntaxError = -285,
        ProgramRuntimeError = -286,
        MemoryUseError = -290,
        OutOfMemory291 = -291,
        ReferencedNameDoesNotExist = -292,
        ReferencedNameAlreadyExists = -293,
        IncompatibleType = -294,
        DeviceSpecificError = -300,
        SystemError = -310,
        MemoryError = -311,
        PUDMemoryLost = -312,
        CalibrationMemoryLost = -313,
        SaveRecallMemoryLost = -314,
        ConfigurationMemoryLost = -315,
        StorageFault = -320,
        OutOfMemory321 = -321,
        SelfTestFailed = -330,
        CalibrationFailed = -340,
        QueueOverflow = -350,
        CommunicationError = -360,
        ParityErrorInProgramMessage = -361,
        FramingErrorInProgramMessage = -362,
        InputBufferOverrun = -363,
        TimeOutError = -365,
        QueryError = -400,
        QueryINTERRUPTED = -410,
        QueryUNTERMINATED = -420,
        QueryDEADLOCKED = -430,
        QueryUNTERMINATEDAfterIndefiniteResponse = -440,
        PowerOn = -500,
        UserRequest = -600,
        RequestControl = -700,
        OperationComplete = -800,
        UnrecoverableErrorRestartedFirmware = -900,
        TooManyUnrecoverableErrorsRestoredLastFirmwareVersion = -901,
        FirmwareUpdateFailed = -902,
    };

    // The result of every command function and conversion: code 0 is success.
    struct Info
    {
        errnumber code = NoError;
        std::string info;

        Info() = default;
        Info(errnumber c) : code(c) {}
        Info(errnumber c, std::string text) : code(c), info(std::move(text)) {}
        bool ok() const { return code == NoError; }
    };

    static void Signal(const Info& info);
    static std::string Next();
    static std::string All();
    static int Count();
    static void clear();

    // The text of a code, or nullptr when the table has none.
    static const char* textOf(int code);
};
