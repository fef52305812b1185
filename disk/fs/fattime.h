// FAT date and time fields, broken-down local times and FILETIME values.
#pragma once
#include <cstdint>

// A local date and time.
struct DateTimeFields {
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint8_t hundredths;  // 0-99
};

// Splits a date word, time word and 10-ms byte (0-199; 100 and more carry the odd second,
// 200 and more count as 0). False when date is 0; out is then untouched. The fields are not
// checked: time 0xFFFF gives hour 31, which LocalDateTimeToFileTime reads as midnight.
bool DecodeFatDateTime(uint16_t date, uint16_t time, uint8_t tenMs, DateTimeFields &out);

// Builds the FAT fields of in; time and tenMs are optional. False when date or in is null
// or the year is before 1980. A time after the last one FAT holds (2107-12-31 23:59:58.99)
// is clamped to it.
bool EncodeFatDateTime(uint16_t *date, uint16_t *time, uint8_t *tenMs, const DateTimeFields *in);

// UTC FILETIME to local fields (hundredths = milliseconds / 10), through the current offset
// from UTC (the same one LocalDateTimeToFileTime applies). False when Windows refuses it.
bool FileTimeToLocalDateTime(uint64_t fileTime, DateTimeFields &out);
// Local fields to a UTC FILETIME through the current offset from UTC; the time of day is
// used only when hour is at most 23 (else midnight). 0 when Windows refuses the date.
uint64_t LocalDateTimeToFileTime(const DateTimeFields &in);

// A FAT date/time straight to a UTC FILETIME; fileTime is changed only on success (false
// for date 0 or a date Windows refuses).
bool FatDateTimeToFileTime(uint16_t date, uint16_t time, uint8_t tenMs, uint64_t &fileTime);
