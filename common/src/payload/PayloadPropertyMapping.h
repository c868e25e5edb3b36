// PayloadPropertyMapping: the short member names (keys) of the analytics payload.
//
// This table is the whole wire vocabulary shared with the back end: changing one text here is a
// protocol change. The generic and ping payload writers take every key they write from it; the
// customer documents use literal keys of their own. Several members share a text (for instance
// "pi" is the payload id inside "sd" and the pod index inside "aif"); they are told apart by the
// object that carries them, and no object carries two members with the same text.
//
// Threads: any. The members are compile-time constants, so they are usable before and during
// static initialisation and need no lock. Thirty of them are written by no serializer; they stay
// because they are part of the vocabulary the back end knows.
#pragma once

// Declaration order matters to nobody at run time, but it is kept as the back end documents it.
#define VQ_PAYLOAD_PROPERTY_KEYS(X) \
  X(VORNEL_DATA, "qd") \
  X(INTERVAL, "i") \
  X(PLAY_DUR, "pd") \
  X(PB_TIME, "pt") \
  X(TIMESTAMP, "t") \
  X(VERSION, "v") \
  X(STREAM_ID, "sd") \
  X(STREAM_INFO, "sif") \
  X(SEG_INFO, "sgi") \
  X(SDK_INFO, "sdi") \
  X(CONTENT_METADATA, "cm") \
  X(CLIENT_INFO, "cif") \
  X(AD_INFO, "aif") \
  X(PB_INFO, "pif") \
  X(PB_EVENT_INFO, "pe") \
  X(CUSTOM_TAGS, "ctg") \
  X(DIAGNOSTICS, "di") \
  X(MAX_RES, "xr") \
  X(MIN_RES, "nr") \
  X(MAX_FPS, "xf") \
  X(MIN_FPS, "nf") \
  X(NUM_OF_PROFILE, "np") \
  X(TOTAL_DURATION, "td") \
  X(STREAM_FORMAT, "sf") \
  X(AUDIO_TRACK, "ak") \
  X(SUBTITLE_TRACK, "sk") \
  X(IS_SUBTITLE_ACTIVE, "is") \
  X(IS_VDS_ACTIVE, "iv") \
  X(VIDEO_TRACK, "vk") \
  X(ASSETID, "ai") \
  X(ASSETNAME, "an") \
  X(CONTENTTYPE, "ct") \
  X(DRMPROTECTION, "dp") \
  X(EPISODENUMBER, "en") \
  X(GENRE, "g") \
  X(SEASON, "se") \
  X(SERIESTITLE, "st") \
  X(VIDEOID, "vi") \
  X(VIDEOTYPE, "vt") \
  X(LOCATION, "l") \
  X(LATITUDE, "lat") \
  X(LONGITUDE, "lon") \
  X(OPERATOR, "op") \
  X(CDN, "c") \
  X(ASN, "asn") \
  X(SOURCE_HOST_NAME, "shn") \
  X(PLAYER_RES, "pr") \
  X(NW_TYPE, "nt") \
  X(PLATFORM, "p") \
  X(MODEL, "ml") \
  X(BRAND, "br") \
  X(SCRNRES, "sr") \
  X(DEVICE, "d") \
  X(USERAGENT, "ua") \
  X(WIFISSID, "ws") \
  X(WIFIDATARATE, "wd") \
  X(SIGNALSTRENGTH, "ss") \
  X(APPNAME, "apn") \
  X(APPVERSION, "apv") \
  X(DEVICEMARKETINGNAME, "dm") \
  X(VIDEOQUALITY, "vq") \
  X(DEVICEID, "di") \
  X(DEVICECAPABILITIES, "dc") \
  X(WIDEVINE, "w") \
  X(DRMVERSION, "dv") \
  X(SYSTEMID, "syi") \
  X(BROWSER, "b") \
  X(BROWSER_VERSION, "bv") \
  X(LATENCY, "l") \
  X(BUFFWAIT, "bw") \
  X(FRAMELOSS, "fl") \
  X(BWINUSE, "bu") \
  X(SUMBUFFWAIT, "sb") \
  X(SUMBUFFWAITCIRR, "sbc") \
  X(SUMBUFFWAITVRT, "sbv") \
  X(SUMBUFFWAITAAD, "sba") \
  X(BUFFWAITTYPE, "bwt") \
  X(UPSHIFTCOUNT, "us") \
  X(DOWNSHIFTCOUNT, "ds") \
  X(PAUSEDURATION, "ud") \
  X(SEEKDURATION, "sd") \
  X(PROGRESSMARK, "gm") \
  X(BITRATE, "b") \
  X(PREVBITRATE, "pb") \
  X(RESWIDTH, "rw") \
  X(RESHEIGHT, "rh") \
  X(PREVRESWIDTH, "prw") \
  X(PREVRESHEIGHT, "prh") \
  X(SDKVERSION, "sv") \
  X(HFILEVERSION, "hv") \
  X(SDKBOOTUPTIME, "sdkBootuptime") \
  X(STREAM_URL, "su") \
  X(CUSTOMER_ID, "ci") \
  X(SUBSCRIBER_ID, "sbi") \
  X(SUBSCRIBER_TYPE, "sbt") \
  X(SUBSCRIBER_TAG, "sg") \
  X(SESSION_ID, "si") \
  X(MODE, "m") \
  X(ISLIVE, "il") \
  X(PRELOAD, "pl") \
  X(DATASRC, "dsr") \
  X(PLAYERNAME, "pn") \
  X(PLAYERVERSION, "pv") \
  X(PLAYERBRAND, "pb") \
  X(PLAYERMODEL, "pm") \
  X(DOMAINNAME, "dn") \
  X(PAYLOADID, "pi") \
  X(PLAYBACKSTATUS, "ps") \
  X(EXPERIMENTNAME, "exn") \
  X(SUBPROPERTYID, "spi") \
  X(SOURCETYPE, "sct") \
  X(MEDIATYPE, "mt") \
  X(VIEWSESSIONID, "vsi") \
  X(APPSESSIONID, "asi") \
  X(BASEPLAYERNAME, "bpn") \
  X(BASEPLAYERVERSION, "bpv") \
  X(SST, "sst") \
  X(ADID, "id") \
  X(ADCLIENT, "cl") \
  X(ADCREATIVE, "c") \
  X(ADCREATIVEID, "cid") \
  X(ADCREATIVETYPE, "ct") \
  X(ADDURATION, "d") \
  X(ADINTERVAL, "i") \
  X(ADPOSITION, "p") \
  X(ADLINEAR, "al") \
  X(ADSYSTEM, "s") \
  X(ADPODINDEX, "pi") \
  X(ADPODPOSITION, "pp") \
  X(ADPODLENGTH, "pl") \
  X(ADRESOLUTION, "r") \
  X(ADBITRATE, "b") \
  X(ADTITLE, "t") \
  X(ADURL, "u") \
  X(ISBUMPER, "ib") \
  X(ADTYPE, "adType") \
  X(ADSERVER, "ads") \
  X(ADPOSITIONINPOD, "adpd") \
  X(ADSCHEDULEDTIME, "asd") \
  X(EVENT, "e") \
  X(DESC, "dsc") \
  X(EVENT_ID, "id") \
  X(RES, "r") \
  X(KDXBITRATE, "qb") \
  X(CBRBITRATE, "cb") \
  X(KDXQUAL, "qq") \
  X(CBRQUAL, "cq") \
  X(DUR, "du") \
  X(SEQNUM, "sn") \
  X(STARTTIME, "s") \
  X(FPS, "f") \
  X(PROFILENUM, "pfn") \
  X(CBRSIZE, "cz") \
  X(KDXSIZE, "qz") \
  X(VCODEC, "vc") \
  X(ACODEC, "ac") \
  X(DOWNLOADRATE, "dr") \
  X(BUFFERLENGTH, "bl") \
  X(SEGMENTDOWNLOADSTARTTIME, "sde") \
  X(SEGMENTDOWNLOADENDTIME, "sds") \
  X(CBRPROFILENUM, "cp") \
  X(KDXRES, "qr")

class PayloadPropertyMapping {
public:
    PayloadPropertyMapping() = delete;

#define VQ_DECLARE_PAYLOAD_KEY(member, key) static constexpr const char member[] = key;
    VQ_PAYLOAD_PROPERTY_KEYS(VQ_DECLARE_PAYLOAD_KEY)
#undef VQ_DECLARE_PAYLOAD_KEY
};
