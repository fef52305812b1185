/*
 * Converts packed FAT date and time words to broken-down local fields and back, and moves such
 * fields to and from UTC FILETIME values. The FAT side is plain bit work that lets impossible
 * dates through; Windows refuses them when the fields become a FILETIME. The direct FAT to
 * FILETIME conversion runs both steps in that order.
 */
#include "disk/fs/fattime.h"

#include <windows.h>

bool DecodeFatDateTime(uint16_t date, uint16_t time, uint8_t tenMs, DateTimeFields &out)
{
    if (date == 0)
        return false;
    DateTimeFields f{};
    // Date 0x5A21 splits into 45, 1 and 1, which is 2025-01-01.
    f.year = uint16_t((date >> 9) + 1980);
    f.month = uint8_t((date >> 5) & 0x0F);
    f.day = uint8_t(date & 0x1F);
    f.hour = uint8_t(time >> 11);
    f.minute = uint8_t((time >> 5) & 0x3F);
    f.second = uint8_t((time & 0x1F) * 2);
    if (tenMs < 200) {
        if (tenMs >= 100) {
            f.second = uint8_t(f.second + 1);
            f.hundredths = uint8_t(tenMs - 100);
        } else {
            f.hundredths = tenMs;
        }
    }
    out = f;
    return true;
}

bool EncodeFatDateTime(uint16_t *date, uint16_t *time, uint8_t *tenMs, const DateTimeFields *in)
{
    if (!date || !in || in->year < 1980)
        return false;
    DateTimeFields f = *in;
    // The year has seven bits, so 2107 (127) is the last one; 2108 would shift out of the word and
    // read back as 1980.
    if (f.year > 2107)
        f = DateTimeFields{2107, 12, 31, 23, 59, 59, 99};
    *date = uint16_t(((f.year - 1980) << 9) | ((f.month & 0x0F) << 5) | (f.day & 0x1F));
    if (time)
        *time = uint16_t(((f.hour & 0x1F) << 11) | ((f.minute & 0x3F) << 5) | ((f.second >> 1) & 0x1F));
    // The time word counts two-second steps, so the odd second goes here: 37.25 s stores 18 there
    // and 125 here.
    if (tenMs)
        *tenMs = uint8_t((f.second & 1) ? f.hundredths + 100 : f.hundredths);
    return true;
}

bool FileTimeToLocalDateTime(uint64_t fileTime, DateTimeFields &out)
{
    FILETIME utc, local;
    utc.dwLowDateTime = DWORD(fileTime);
    utc.dwHighDateTime = DWORD(fileTime >> 32);
    SYSTEMTIME st;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
        return false;
    out.year = st.wYear;
    out.month = uint8_t(st.wMonth);
    out.day = uint8_t(st.wDay);
    out.hour = uint8_t(st.wHour);
    out.minute = uint8_t(st.wMinute);
    out.second = uint8_t(st.wSecond);
    out.hundredths = uint8_t(st.wMilliseconds / 10);
    return true;
}

uint64_t LocalDateTimeToFileTime(const DateTimeFields &in)
{
    SYSTEMTIME st = {};
    st.wYear = in.year;
    st.wMonth = in.month;
    st.wDay = in.day;
    // A larger hour leaves the time fields zero, because Windows would otherwise refuse the whole
    // date.
    if (in.hour <= 23) {
        st.wHour = in.hour;
        st.wMinute = in.minute;
        st.wSecond = in.second;
        st.wMilliseconds = WORD(in.hundredths * 10);
    }
    FILETIME local, utc;
    if (!SystemTimeToFileTime(&st, &local) || !LocalFileTimeToFileTime(&local, &utc))
        return 0;
    return uint64_t(utc.dwHighDateTime) << 32 | utc.dwLowDateTime;
}

bool FatDateTimeToFileTime(uint16_t date, uint16_t time, uint8_t tenMs, uint64_t &fileTime)
{
    DateTimeFields f;
    if (!DecodeFatDateTime(date, time, tenMs, f))
        return false;
    const uint64_t t = LocalDateTimeToFileTime(f);
    // FILETIME counts from 1601 and FAT years start in 1980, so 0 can only mean failure.
    if (t == 0)
        return false;
    fileTime = t;
    return true;
}
