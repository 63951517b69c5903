// The library's enumerations of DIS field values. Every enumerator is "Dt"
// plus its text; DtEnumString gives that text back, "UnknownEnum" for any
// value an enumeration does not list.
#ifndef DT_ENUMS_H
#define DT_ENUMS_H

// Fuze values are grouped by thousands, with hundreds for the variants of a group:
// DtFuzeContactInstant 1100 and DtFuzeContactDelayed 1200 both fall under the contact thousand,
// 1000.
enum DtDetonatorFuze : int {
    DtFuzeOther = 0,
    DtFuzeContact = 1000,
    DtFuzeContactInstant = 1100,
    DtFuzeContactDelayed = 1200,
    DtFuzeTimed = 2000,
    DtFuzeProximity = 3000,
    DtFuzeCommand = 4000,
    DtFuzeAltitude = 5000,
    DtFuzeDepth = 6000,
    DtFuzeAcoustic = 7000,
};
const char *DtEnumString(DtDetonatorFuze value);

// Warhead values follow the same scheme of thousands per class and hundreds per variant, so 1000
// to 1600 are all high-explosive kinds and 8000 to 8300 are chemical ones.
enum DtWarheadType : int {
    DtWarheadOther = 0,
    DtWarheadHighExplosive = 1000,
    DtWarheadHighExplosivePlastic = 1100,
    DtWarheadHighExplosiveIncendiary = 1200,
    DtWarheadHighExplosiveFragmentation = 1300,
    DtWarheadHighExplosiveAntiTank = 1400,
    DtWarheadHighExplosiveBomblets = 1500,
    DtWarheadHighExplosiveShapedCharge = 1600,
    DtWarheadSmoke = 2000,
    DtWarheadIllumination = 3000,
    DtWarheadPractice = 4000,
    DtWarheadKinetic = 5000,
    DtWarheadUnused = 6000,
    DtWarheadNuclear = 7000,
    DtWarheadChemicalGeneral = 8000,
    DtWarheadChemicalBlisterAgent = 8100,
    DtWarheadChemicalBloodAgent = 8200,
    DtWarheadChemicalNerveAgent = 8300,
    DtWarheadBiologicalGeneral = 9000,
};
const char *DtEnumString(DtWarheadType value);

// Detonation results run without gaps from 0 to 6, and DtDetResNone comes last rather than first.
enum DtDetonationResult : int {
    DtDetResOther = 0,
    DtDetResEntityImpact = 1,
    DtDetResEntityProximate = 2,
    DtDetResGroundImpact = 3,
    DtDetResGroundProximate = 4,
    DtDetResDetonation = 5,
    DtDetResNone = 6,
};
const char *DtEnumString(DtDetonationResult value);

// Each attribute is a bit mask over the 32-bit appearance word of an Entity State PDU. No two
// masks share a bit, and a mask may span several bits, as DtAppDamage's 0x18 covers bits 3 and 4.
enum DtAppearanceAttribute : int {
    DtAppPaintScheme = 0x1,
    DtAppMobilityKill = 0x2,
    DtAppFirePowerKill = 0x4,
    DtAppDamage = 0x18,
    DtAppSmoke = 0x60,
    DtAppTrailingEffects = 0x180,
    DtAppHatch = 0xe00,
    DtAppLights = 0x7000,
    DtAppFlaming = 0x8000,
    // DtAppFinalPdu sits alone at bit 23, far above the other masks, which all lie within the low
    // 16 bits.
    DtAppFinalPdu = 0x800000,
};
const char *DtEnumString(DtAppearanceAttribute value);

// Each value is the bit just above its attribute's mask plus the field placed under the mask, so
// value & mask gives the field and the rest marks the attribute. For example, DtDamageModerate 48
// is 0x30: its 0x10 under mask 0x18 is field value 2, and 0x20 is the bit above the mask's top bit
// 0x10.
enum DtAppearanceAttrVal : int {
    DtPaintSchemeUniform = 2,
    DtPaintSchemeCamouflage = 3,
    // Two-state attributes follow the same rule: DtMobilityKillNone 4 is only the marker bit above
    // mask 0x2, and DtMobilityKillDisabled 6 adds the mask's single bit.
    DtMobilityKillNone = 4,
    DtMobilityKillDisabled = 6,
    DtFirePowerKillNone = 8,
    DtFirePowerKillDisabled = 12,
    DtDamageNone = 32,
    DtDamageSlight = 40,
    DtDamageModerate = 48,
    DtDamageDestroyed = 56,
    DtSmokeNone = 128,
    DtSmokeRisingPlume = 160,
    DtSmokeEngine = 192,
    DtSmokeEngineAndPlume = 224,
    DtTrailingEffectsNone = 512,
    DtTrailingEffectsSmall = 640,
    DtTrailingEffectsMedium = 768,
    DtTrailingEffectsLarge = 896,
    // The hatch values step by 0x200, the low bit of mask 0xe00, from 4096 (field 0) up to 6656
    // (field 5).
    DtHatchNA = 4096,
    DtHatchClosed = 4608,
    DtHatchPopped = 5120,
    DtHatchPoppedAndPerson = 5632,
    DtHatchOpen = 6144,
    DtHatchOpenAndPerson = 6656,
    DtLightsNone = 32768,
    DtLightsRunning = 36864,
    DtLightsNavigation = 40960,
    DtLightsFormation = 45056,
    DtFlamingNo = 65536,
    DtFlamingYes = 98304,
    // The final-PDU pair follows the rule with mask 0x800000: 16777216 is the marker bit 0x1000000
    // alone, and 25165824 adds the mask bit.
    DtNotFinalPdu = 16777216,
    DtFinalPdu = 25165824,
};
const char *DtEnumString(DtAppearanceAttrVal value);

// DtEntityStatePdu keeps the algorithm in a single byte and narrows the value with a cast, so only
// values up to 255 survive the round trip; every value listed here does.
enum DtDeadReckonTypes : int {
    DtDrOther = 0,
    DtDrStatic = 1,
    DtDrDrmFpw = 2,
    DtDrDrmRpw = 3,
    DtDrDrmRvw = 4,
    DtDrDrmFvw = 5,
    DtDrDrmFpb = 6,
    DtDrDrmRpb = 7,
    DtDrDrmRvb = 8,
    DtDrDrmFvb = 9,
};
const char *DtEnumString(DtDeadReckonTypes value);

// Kinds number the PDUs from 1 to 27, with 0 for any other; DtEntityStatePdu's pduKind answers
// DtEntityStatePduKind, which is 1.
enum DtPduKind : int {
    DtOtherPduKind = 0,
    DtEntityStatePduKind = 1,
    DtFirePduKind = 2,
    DtDetonationPduKind = 3,
    DtCollisionPduKind = 4,
    DtServiceRequestPduKind = 5,
    DtResupplyOfferPduKind = 6,
    DtResupplyReceivedPduKind = 7,
    DtResupplyCancelPduKind = 8,
    DtRepairCompletePduKind = 9,
    DtRepairResponsePduKind = 10,
    DtCreateEntityPduKind = 11,
    DtRemoveEntityPduKind = 12,
    DtStartResumePduKind = 13,
    DtStopFreezePduKind = 14,
    DtAcknowledgePduKind = 15,
    DtActionRequestPduKind = 16,
    DtActionResponsePduKind = 17,
    DtDataQueryPduKind = 18,
    DtSetDataPduKind = 19,
    DtDataPduKind = 20,
    DtEventReportPduKind = 21,
    DtMessagePduKind = 22,
    DtEmissionPduKind = 23,
    DtLaserPduKind = 24,
    DtTransmitterPduKind = 25,
    DtSignalPduKind = 26,
    DtReceiverPduKind = 27,
};
const char *DtEnumString(DtPduKind value);

enum DtRepairResult : int {
    DtRepairResultOther = 0,
    DtRepairResultEnded = 1,
    DtRepairResultInvalid = 2,
    DtRepairResultInterrupted = 3,
    DtRepairResultCancelled = 4,
};
const char *DtEnumString(DtRepairResult value);

enum DtServiceType : int {
    DtServiceTypeOther = 0,
    DtServiceTypeResupply = 1,
    DtServiceTypeRepair = 2,
};
const char *DtEnumString(DtServiceType value);

enum DtStopReason : int {
    DtStopReasonOther = 0,
    DtStopReasonRecess = 1,
    DtStopReasonTermination = 2,
    DtStopReasonSystemFailure = 3,
    DtStopReasonSecurityViolation = 4,
    DtStopReasonEntityReconstitution = 5,
};
const char *DtEnumString(DtStopReason value);

// Acknowledge flags start at 1 and cover create, remove, start and stop in that order, with no
// value listed for 0.
enum DtAcknowledgeFlag : int {
    DtAckCreate = 1,
    DtAckRemove = 2,
    DtAckStart = 3,
    DtAckStop = 4,
};
const char *DtEnumString(DtAcknowledgeFlag value);

// DtNoWay is 0 and DtSureThing is 1, so the flag reads as false and true.
enum DtResponseFlag : int {
    DtNoWay = 0,
    DtSureThing = 1,
};
const char *DtEnumString(DtResponseFlag value);

enum DtActionId : int {
    DtActionOther = 0,
    DtActionLocalStorage = 1,
    DtActionOutOfAmmo = 2,
    DtActionKilledInAction = 3,
    DtActionDamage = 4,
    DtActionMobilityDisabled = 5,
    DtActionFireDisabled = 6,
};
const char *DtEnumString(DtActionId value);

enum DtRequestStatus : int {
    DtRequestStatusOther = 0,
    DtRequestStatusPending = 1,
    DtRequestStatusExecuting = 2,
    DtRequestStatusPartial = 3,
    DtRequestStatusComplete = 4,
};
const char *DtEnumString(DtRequestStatus value);

// Event types share values 2 to 4 with DtActionId's out-of-ammo, killed-in-action and damage, but
// value 1 differs: it means out of fuel here and local storage there.
enum DtEventType : int {
    DtEventOther = 0,
    DtEventOutOfFuel = 1,
    DtEventOutOfAmmo = 2,
    DtEventKilledInAction = 3,
    DtEventDamage = 4,
};
const char *DtEnumString(DtEventType value);

// Datum parameters run from 1 to 48 without gaps, then jump to 128 and 129 for the two category
// datums, which have no place in the low range.
enum DtDatumParam : int {
    DtDatumMass = 1,
    DtDatumForceId = 2,
    DtDatumKind = 3,
    DtDatumDomain = 4,
    DtDatumCountry = 5,
    DtDatumSubCategory = 6,
    DtDatumSpecific = 7,
    DtDatumExtra = 8,
    DtDatumAltKind = 9,
    DtDatumAltDomain = 10,
    DtDatumAltCountry = 11,
    DtDatumAltSubCategory = 12,
    DtDatumAltSpecific = 13,
    DtDatumAltExtra = 14,
    DtDatumXpos = 15,
    DtDatumYpos = 16,
    DtDatumZpos = 17,
    DtDatumXvel = 18,
    DtDatumYvel = 19,
    DtDatumZvel = 20,
    DtDatumPhi = 21,
    DtDatumTheta = 22,
    DtDatumPsi = 23,
    DtDatumDrAlgorithm = 24,
    DtDatumXaccel = 25,
    DtDatumYaccel = 26,
    DtDatumZaccel = 27,
    DtDatumXangvel = 28,
    DtDatumYangvel = 29,
    DtDatumZangvel = 30,
    DtDatumAppearance = 31,
    DtDatumMarkingCS = 32,
    DtDatumMarking = 33,
    DtDatumCapability = 34,
    DtDatumNumArtParam = 35,
    DtDatumArtParamId = 36,
    DtDatumArtParamType = 37,
    DtDatumArtParamValue = 38,
    DtDatumAmountAmmoSupplies = 39,
    DtDatumAmmoQuantity = 40,
    DtDatumFuelQuantity = 41,
    DtDatumRadarSysStatus = 42,
    DtDatumRadioCommSysStatus = 43,
    DtDatumStationaryRadioTime = 44,
    DtDatumMovingRadioTime = 45,
    DtDatumBodyPartDamagedRatio = 46,
    DtDatumTerrainDatabase = 47,
    DtDatumLoggerFile = 48,
    DtDatumCategory = 128,
    DtDatumAltCategory = 129,
};
const char *DtEnumString(DtDatumParam value);

// Transmit states rise with activity: 0 is off, 1 is on but not transmitting and 2 is on. The
// receiver states at the end use the same three values.
enum DtRadioTransmitState : int {
    DtOff = 0,
    DtRadioOnNotTrasmitting = 1,
    DtOn = 2,
};
const char *DtEnumString(DtRadioTransmitState value);

enum DtRadioInputSource : int {
    DtRadioInputOther = 0,
    DtPilot = 1,
    DtCoPilot = 2,
    DtFirstOfficer = 3,
};
const char *DtEnumString(DtRadioInputSource value);

// These are plain codes, not bit flags: the combined techniques 4 to 7 are not the OR of their
// parts, since DtPseudoNoise | DtFrequncyHopping is 3, which is DtTimeHopping.
enum DtRadioSpreadSpectrum : int {
    DtRadioSpreadOther = 0,
    DtFrequncyHopping = 1,
    DtPseudoNoise = 2,
    DtTimeHopping = 3,
    DtPseudoNoiseFrequencyHopping = 4,
    DtFrequencyHoppingTimeHopping = 5,
    DtPseudoNoiseTimeHopping = 6,
    DtPseudoNoiseFrequencyHoppingTimeHopping = 7,
};
const char *DtEnumString(DtRadioSpreadSpectrum value);

enum DtRadioMajorModulation : int {
    DtRadioMajorModOther = 0,
    DtAmplitude = 1,
    DtAmplitudeAndAngle = 2,
    DtCombination = 3,
    DtPulse = 4,
    DtUnmodulated = 5,
};
const char *DtEnumString(DtRadioMajorModulation value);

enum DtRadioDetailedModulation : int {
    DtRadioDetailModOther = 0,
    DtAfsk = 1,
    DtAm = 2,
    DtCw = 3,
    DtDsb = 4,
    DtIsb = 5,
    DtLsb = 6,
    DtSsbFull = 7,
    DtSsbReduc = 8,
    DtUsb = 9,
    DtVsb = 10,
};
const char *DtEnumString(DtRadioDetailedModulation value);

enum DtDetailedModulationAmplitudeAngle : int {
    DtRadioModAmpAngOther = 0,
    DtDetailedAmplitudeAndAngle = 1,
};
const char *DtEnumString(DtDetailedModulationAmplitudeAngle value);

enum DtDetailedModulationAngle : int {
    DtRadioModeAngleOther = 0,
    DtFm = 1,
    DtFsk = 2,
    DtPm = 3,
};
const char *DtEnumString(DtDetailedModulationAngle value);

enum DtDetailedModulationCombination : int {
    DtRadioDetailModCombo = 0,
    DtAmplitudeAnglePulse = 1,
};
const char *DtEnumString(DtDetailedModulationCombination value);

enum DetailedModulationUnmodulated : int {
    DtRadioDetailModUnmod = 0,
    DtContinuous = 1,
};
const char *DtEnumString(DetailedModulationUnmodulated value);

enum DtRadioSystem : int {
    DtRadioSystemOther = 0,
    DtGeneric = 1,
    DtHq = 2,
    DtHqII = 3,
    DtHqIIA = 4,
    DtSincgards = 5,
};
const char *DtEnumString(DtRadioSystem value);

enum DtRadioCryptoSystem : int {
    DtRadioCryptoSysOther = 0,
    DtTbd = 1,
};
const char *DtEnumString(DtRadioCryptoSystem value);

// Signal encodings start at 0 with DtEncodedVoice, so unlike most enumerations here this one lists
// no Other value.
enum DtRadioSignalEncoding : int {
    DtEncodedVoice = 0,
    DtRawBinary = 1,
    DtApplicationSpecific = 2,
    DtPreRecordedVoice = 3,
};
const char *DtEnumString(DtRadioSignalEncoding value);

enum DtRadioReceiverState : int {
    DtRadioOff = 0,
    DtRadioOnNotReceiving = 1,
    DtRadioOn = 2,
};
const char *DtEnumString(DtRadioReceiverState value);

#endif
