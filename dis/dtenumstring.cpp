/*
 * Converts the numeric values of a set of enumerations into fixed display names. Each enumeration
 * has a private table of value and name pairs. One DtEnumString overload per enumeration passes
 * its argument to a shared linear lookup over that enumeration's table, so the argument's declared
 * type picks the table. Any value without a row yields the text UnknownEnum. Every returned
 * pointer refers to a string literal that lasts for the whole program and must not be freed or
 * modified.
 */
#include "dtenums.h"

#include <cstddef>

namespace {

// One row of a lookup table: a numeric value and its display name. The tables are const arrays of
// these, built from literal values, so no code runs to build them and a lookup never allocates.
struct EnumText {
    // Compared with the argument after the overload converts it to int, so every table value must
    // fit in an int; the largest used here, 25165824, does.
    int value;
    // Points to a string literal, and callers receive this same pointer rather than a copy.
    const char *text;
};

// N is deduced from the array reference, so each table brings its own length and needs no end
// sentinel; passing a plain pointer instead of an array would not compile.
template <size_t N> const char *lookup(const EnumText (&table)[N], int value)
{
    // Linear scan that returns the first matching row. Row order would only matter if a value
    // appeared twice in one table, and none of these tables repeats a value. Cost grows with table
    // length, at most 50 rows (kDtDatumParam).
    for (const EnumText &e : table)
        if (e.value == value)
            return e.text;
    // Reached for any value with no row, for example 1250 as a warhead or 7 as a service type.
    // Callers can only tell this apart from a real name by comparing the text.
    return "UnknownEnum";
}

// Values step by thousands with hundreds as subdivisions, and only exact matches count: 1100 gives
// FuzeContactInstant, but 1150 gives UnknownEnum rather than falling back to FuzeContact.
const EnumText kDtDetonatorFuze[] = {
    {0, "FuzeOther"},
    {1000, "FuzeContact"},
    {1100, "FuzeContactInstant"},
    {1200, "FuzeContactDelayed"},
    {2000, "FuzeTimed"},
    {3000, "FuzeProximity"},
    {4000, "FuzeCommand"},
    {5000, "FuzeAltitude"},
    {6000, "FuzeDepth"},
    {7000, "FuzeAcoustic"},
};
// Same scheme: 1300 gives WarheadHighExplosiveFragmentation, 8000 through 8300 are separate rows,
// and 8400 has no row.
const EnumText kDtWarheadType[] = {
    {0, "WarheadOther"},
    {1000, "WarheadHighExplosive"},
    {1100, "WarheadHighExplosivePlastic"},
    {1200, "WarheadHighExplosiveIncendiary"},
    {1300, "WarheadHighExplosiveFragmentation"},
    {1400, "WarheadHighExplosiveAntiTank"},
    {1500, "WarheadHighExplosiveBomblets"},
    {1600, "WarheadHighExplosiveShapedCharge"},
    {2000, "WarheadSmoke"},
    {3000, "WarheadIllumination"},
    {4000, "WarheadPractice"},
    {5000, "WarheadKinetic"},
    {6000, "WarheadUnused"},
    {7000, "WarheadNuclear"},
    {8000, "WarheadChemicalGeneral"},
    {8100, "WarheadChemicalBlisterAgent"},
    {8200, "WarheadChemicalBloodAgent"},
    {8300, "WarheadChemicalNerveAgent"},
    {9000, "WarheadBiologicalGeneral"},
};
// Contiguous from 0 to 6; any negative value, or 7 and above, gives UnknownEnum.
const EnumText kDtDetonationResult[] = {
    {0, "DetResOther"},
    {1, "DetResEntityImpact"},
    {2, "DetResEntityProximate"},
    {3, "DetResGroundImpact"},
    {4, "DetResGroundProximate"},
    {5, "DetResDetonation"},
    {6, "DetResNone"},
};
// Rows are matched whole, so a word carrying several of these values at once finds nothing: 1 plus
// 2 gives 3, which has no row and returns UnknownEnum.
const EnumText kDtAppearanceAttribute[] = {
    {1, "AppPaintScheme"},
    {2, "AppMobilityKill"},
    {4, "AppFirePowerKill"},
    {24, "AppDamage"},
    {96, "AppSmoke"},
    {384, "AppTrailingEffects"},
    {3584, "AppHatch"},
    {28672, "AppLights"},
    {32768, "AppFlaming"},
    {8388608, "AppFinalPdu"},
};
// Kept apart from the attribute table, so 32768 reads LightsNone here but AppFlaming when passed
// as a DtAppearanceAttribute.
const EnumText kDtAppearanceAttrVal[] = {
    {2, "PaintSchemeUniform"},
    {3, "PaintSchemeCamouflage"},
    {4, "MobilityKillNone"},
    {6, "MobilityKillDisabled"},
    {8, "FirePowerKillNone"},
    {12, "FirePowerKillDisabled"},
    {32, "DamageNone"},
    {40, "DamageSlight"},
    {48, "DamageModerate"},
    {56, "DamageDestroyed"},
    {128, "SmokeNone"},
    {160, "SmokeRisingPlume"},
    {192, "SmokeEngine"},
    {224, "SmokeEngineAndPlume"},
    {512, "TrailingEffectsNone"},
    {640, "TrailingEffectsSmall"},
    {768, "TrailingEffectsMedium"},
    {896, "TrailingEffectsLarge"},
    {4096, "HatchNA"},
    {4608, "HatchClosed"},
    {5120, "HatchPopped"},
    {5632, "HatchPoppedAndPerson"},
    {6144, "HatchOpen"},
    {6656, "HatchOpenAndPerson"},
    {32768, "LightsNone"},
    {36864, "LightsRunning"},
    {40960, "LightsNavigation"},
    {45056, "LightsFormation"},
    {65536, "FlamingNo"},
    {98304, "FlamingYes"},
    {16777216, "NotFinalPdu"},
    {25165824, "FinalPdu"},
};
// Contiguous from 0 to 9, so 10 is the first value without a name.
const EnumText kDtDeadReckonTypes[] = {
    {0, "DrOther"},
    {1, "DrStatic"},
    {2, "DrDrmFpw"},
    {3, "DrDrmRpw"},
    {4, "DrDrmRvw"},
    {5, "DrDrmFvw"},
    {6, "DrDrmFpb"},
    {7, "DrDrmRpb"},
    {8, "DrDrmRvb"},
    {9, "DrDrmFvb"},
};
// Contiguous from 0 to 27. Any larger kind byte, such as the View Control kind 202 that
// dtexerciseconn.h names, gives UnknownEnum.
const EnumText kDtPduKind[] = {
    {0, "OtherPduKind"},
    {1, "EntityStatePduKind"},
    {2, "FirePduKind"},
    {3, "DetonationPduKind"},
    {4, "CollisionPduKind"},
    {5, "ServiceRequestPduKind"},
    {6, "ResupplyOfferPduKind"},
    {7, "ResupplyReceivedPduKind"},
    {8, "ResupplyCancelPduKind"},
    {9, "RepairCompletePduKind"},
    {10, "RepairResponsePduKind"},
    {11, "CreateEntityPduKind"},
    {12, "RemoveEntityPduKind"},
    {13, "StartResumePduKind"},
    {14, "StopFreezePduKind"},
    {15, "AcknowledgePduKind"},
    {16, "ActionRequestPduKind"},
    {17, "ActionResponsePduKind"},
    {18, "DataQueryPduKind"},
    {19, "SetDataPduKind"},
    {20, "DataPduKind"},
    {21, "EventReportPduKind"},
    {22, "MessagePduKind"},
    {23, "EmissionPduKind"},
    {24, "LaserPduKind"},
    {25, "TransmitterPduKind"},
    {26, "SignalPduKind"},
    {27, "ReceiverPduKind"},
};
// Only 0 to 4 have names; 5 gives UnknownEnum.
const EnumText kDtRepairResult[] = {
    {0, "RepairResultOther"},
    {1, "RepairResultEnded"},
    {2, "RepairResultInvalid"},
    {3, "RepairResultInterrupted"},
    {4, "RepairResultCancelled"},
};
// Only three rows, so 3 and above give UnknownEnum.
const EnumText kDtServiceType[] = {
    {0, "ServiceTypeOther"},
    {1, "ServiceTypeResupply"},
    {2, "ServiceTypeRepair"},
};
// Contiguous from 0 to 5; 6 is the first value without a name.
const EnumText kDtStopReason[] = {
    {0, "StopReasonOther"},
    {1, "StopReasonRecess"},
    {2, "StopReasonTermination"},
    {3, "StopReasonSystemFailure"},
    {4, "StopReasonSecurityViolation"},
    {5, "StopReasonEntityReconstitution"},
};
// Starts at 1, so 0 has no name and gives UnknownEnum.
const EnumText kDtAcknowledgeFlag[] = {
    {1, "AckCreate"},
    {2, "AckRemove"},
    {3, "AckStart"},
    {4, "AckStop"},
};
// Only 0 and 1 have names, so any other nonzero value gives UnknownEnum rather than being read as
// true.
const EnumText kDtResponseFlag[] = {
    {0, "NoWay"},
    {1, "SureThing"},
};
// Contiguous from 0 to 6; the same numbers in kDtEventType name different texts, for example 2 is
// ActionOutOfAmmo here and EventOutOfAmmo there.
const EnumText kDtActionId[] = {
    {0, "ActionOther"},
    {1, "ActionLocalStorage"},
    {2, "ActionOutOfAmmo"},
    {3, "ActionKilledInAction"},
    {4, "ActionDamage"},
    {5, "ActionMobilityDisabled"},
    {6, "ActionFireDisabled"},
};
const EnumText kDtRequestStatus[] = {
    {0, "RequestStatusOther"},
    {1, "RequestStatusPending"},
    {2, "RequestStatusExecuting"},
    {3, "RequestStatusPartial"},
    {4, "RequestStatusComplete"},
};
const EnumText kDtEventType[] = {
    {0, "EventOther"},
    {1, "EventOutOfFuel"},
    {2, "EventOutOfAmmo"},
    {3, "EventKilledInAction"},
    {4, "EventDamage"},
};
// Numbered 1 to 48 and then 128 and 129, so 0 and everything from 49 through 127 give UnknownEnum.
const EnumText kDtDatumParam[] = {
    {1, "DatumMass"},
    {2, "DatumForceId"},
    {3, "DatumKind"},
    {4, "DatumDomain"},
    {5, "DatumCountry"},
    {6, "DatumSubCategory"},
    {7, "DatumSpecific"},
    {8, "DatumExtra"},
    {9, "DatumAltKind"},
    {10, "DatumAltDomain"},
    {11, "DatumAltCountry"},
    {12, "DatumAltSubCategory"},
    {13, "DatumAltSpecific"},
    {14, "DatumAltExtra"},
    {15, "DatumXpos"},
    {16, "DatumYpos"},
    {17, "DatumZpos"},
    {18, "DatumXvel"},
    {19, "DatumYvel"},
    {20, "DatumZvel"},
    {21, "DatumPhi"},
    {22, "DatumTheta"},
    {23, "DatumPsi"},
    {24, "DatumDrAlgorithm"},
    {25, "DatumXaccel"},
    {26, "DatumYaccel"},
    {27, "DatumZaccel"},
    {28, "DatumXangvel"},
    {29, "DatumYangvel"},
    {30, "DatumZangvel"},
    {31, "DatumAppearance"},
    {32, "DatumMarkingCS"},
    {33, "DatumMarking"},
    {34, "DatumCapability"},
    {35, "DatumNumArtParam"},
    {36, "DatumArtParamId"},
    {37, "DatumArtParamType"},
    {38, "DatumArtParamValue"},
    {39, "DatumAmountAmmoSupplies"},
    {40, "DatumAmmoQuantity"},
    {41, "DatumFuelQuantity"},
    {42, "DatumRadarSysStatus"},
    {43, "DatumRadioCommSysStatus"},
    {44, "DatumStationaryRadioTime"},
    {45, "DatumMovingRadioTime"},
    {46, "DatumBodyPartDamagedRatio"},
    {47, "DatumTerrainDatabase"},
    {48, "DatumLoggerFile"},
    {128, "DatumCategory"},
    {129, "DatumAltCategory"},
};
const EnumText kDtRadioTransmitState[] = {
    {0, "Off"},
    {1, "RadioOnNotTrasmitting"},
    {2, "On"},
};
const EnumText kDtRadioInputSource[] = {
    {0, "RadioInputOther"},
    {1, "Pilot"},
    {2, "CoPilot"},
    {3, "FirstOfficer"},
};
const EnumText kDtRadioSpreadSpectrum[] = {
    {0, "RadioSpreadOther"},
    {1, "FrequncyHopping"},
    {2, "PseudoNoise"},
    {3, "TimeHopping"},
    {4, "PseudoNoiseFrequencyHopping"},
    {5, "FrequencyHoppingTimeHopping"},
    {6, "PseudoNoiseTimeHopping"},
    {7, "PseudoNoiseFrequencyHoppingTimeHopping"},
};
const EnumText kDtRadioMajorModulation[] = {
    {0, "RadioMajorModOther"},
    {1, "Amplitude"},
    {2, "AmplitudeAndAngle"},
    {3, "Combination"},
    {4, "Pulse"},
    {5, "Unmodulated"},
};
// These modulation tables reuse small values, and only the overload separates them: 1 gives Afsk
// as a DtRadioDetailedModulation but Fm as a DtDetailedModulationAngle.
const EnumText kDtRadioDetailedModulation[] = {
    {0, "RadioDetailModOther"},
    {1, "Afsk"},
    {2, "Am"},
    {3, "Cw"},
    {4, "Dsb"},
    {5, "Isb"},
    {6, "Lsb"},
    {7, "SsbFull"},
    {8, "SsbReduc"},
    {9, "Usb"},
    {10, "Vsb"},
};
const EnumText kDtDetailedModulationAmplitudeAngle[] = {
    {0, "RadioModAmpAngOther"},
    {1, "DetailedAmplitudeAndAngle"},
};
const EnumText kDtDetailedModulationAngle[] = {
    {0, "RadioModeAngleOther"},
    {1, "Fm"},
    {2, "Fsk"},
    {3, "Pm"},
};
const EnumText kDtDetailedModulationCombination[] = {
    {0, "RadioDetailModCombo"},
    {1, "AmplitudeAnglePulse"},
};
const EnumText kDetailedModulationUnmodulated[] = {
    {0, "RadioDetailModUnmod"},
    {1, "Continuous"},
};
const EnumText kDtRadioSystem[] = {
    {0, "RadioSystemOther"},
    {1, "Generic"},
    {2, "Hq"},
    {3, "HqII"},
    {4, "HqIIA"},
    {5, "Sincgards"},
};
const EnumText kDtRadioCryptoSystem[] = {
    {0, "RadioCryptoSysOther"},
    {1, "Tbd"},
};
// Starts at 0 with a concrete name rather than an Other row; 4 and above give UnknownEnum.
const EnumText kDtRadioSignalEncoding[] = {
    {0, "EncodedVoice"},
    {1, "RawBinary"},
    {2, "ApplicationSpecific"},
    {3, "PreRecordedVoice"},
};
const EnumText kDtRadioReceiverState[] = {
    {0, "RadioOff"},
    {1, "RadioOnNotReceiving"},
    {2, "RadioOn"},
};

} // namespace

// Each overload forwards to lookup with its own table. The argument's declared type, not its
// value, picks the table, so 2 gives ServiceTypeRepair as a DtServiceType but UnknownEnum as a
// DtResponseFlag.
const char *DtEnumString(DtDetonatorFuze v) { return lookup(kDtDetonatorFuze, v); }
const char *DtEnumString(DtWarheadType v) { return lookup(kDtWarheadType, v); }
const char *DtEnumString(DtDetonationResult v) { return lookup(kDtDetonationResult, v); }
const char *DtEnumString(DtAppearanceAttribute v) { return lookup(kDtAppearanceAttribute, v); }
const char *DtEnumString(DtAppearanceAttrVal v) { return lookup(kDtAppearanceAttrVal, v); }
const char *DtEnumString(DtDeadReckonTypes v) { return lookup(kDtDeadReckonTypes, v); }
const char *DtEnumString(DtPduKind v) { return lookup(kDtPduKind, v); }
const char *DtEnumString(DtRepairResult v) { return lookup(kDtRepairResult, v); }
const char *DtEnumString(DtServiceType v) { return lookup(kDtServiceType, v); }
const char *DtEnumString(DtStopReason v) { return lookup(kDtStopReason, v); }
const char *DtEnumString(DtAcknowledgeFlag v) { return lookup(kDtAcknowledgeFlag, v); }
const char *DtEnumString(DtResponseFlag v) { return lookup(kDtResponseFlag, v); }
const char *DtEnumString(DtActionId v) { return lookup(kDtActionId, v); }
const char *DtEnumString(DtRequestStatus v) { return lookup(kDtRequestStatus, v); }
const char *DtEnumString(DtEventType v) { return lookup(kDtEventType, v); }
const char *DtEnumString(DtDatumParam v) { return lookup(kDtDatumParam, v); }
const char *DtEnumString(DtRadioTransmitState v) { return lookup(kDtRadioTransmitState, v); }
const char *DtEnumString(DtRadioInputSource v) { return lookup(kDtRadioInputSource, v); }
const char *DtEnumString(DtRadioSpreadSpectrum v) { return lookup(kDtRadioSpreadSpectrum, v); }
const char *DtEnumString(DtRadioMajorModulation v) { return lookup(kDtRadioMajorModulation, v); }
const char *DtEnumString(DtRadioDetailedModulation v) { return lookup(kDtRadioDetailedModulation, v); }
const char *DtEnumString(DtDetailedModulationAmplitudeAngle v) { return lookup(kDtDetailedModulationAmplitudeAngle, v); }
const char *DtEnumString(DtDetailedModulationAngle v) { return lookup(kDtDetailedModulationAngle, v); }
const char *DtEnumString(DtDetailedModulationCombination v) { return lookup(kDtDetailedModulationCombination, v); }
const char *DtEnumString(DetailedModulationUnmodulated v) { return lookup(kDetailedModulationUnmodulated, v); }
const char *DtEnumString(DtRadioSystem v) { return lookup(kDtRadioSystem, v); }
const char *DtEnumString(DtRadioCryptoSystem v) { return lookup(kDtRadioCryptoSystem, v); }
const char *DtEnumString(DtRadioSignalEncoding v) { return lookup(kDtRadioSignalEncoding, v); }
const char *DtEnumString(DtRadioReceiverState v) { return lookup(kDtRadioReceiverState, v); }
