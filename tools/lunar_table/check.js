// Compares the lunar calendar table of src/compat/lunar_calendar.cpp day by
// day with two independent lunar calendar libraries (run by check.sh, which
// installs them into a scratch folder; nothing here is shipped or tested).
'use strict';
const fs = require('fs');
const solarLunar = require('solarlunar').default;
const {Solar} = require('lunar-javascript');

const source = fs.readFileSync(process.argv[2], 'utf8');
const body = source.slice(source.indexOf('LUNAR_YEARS = {'), source.indexOf('};', source.indexOf('LUNAR_YEARS = {')));
const table = body.match(/0x[0-9a-f]{5}/g).map(x => parseInt(x, 16));

const differences = {'lunar-javascript': new Map(), solarlunar: new Map()};
const note = (library, key) => differences[library].set(key, (differences[library].get(key) || 0) + 1);
let day = new Date(Date.UTC(1900, 0, 31));
let days = 0;
table.forEach((info, index) => {
    const year = 1900 + index;
    const leap = info >> 16;
    const months = [];
    for (let month = 1; month <= 12; month++) {
        months.push([month, false, (info >> (month - 1)) & 1 ? 30 : 29]);
        if (month === leap)
            months.push([month, true, (info >> 12) & 1 ? 30 : 29]);
    }
    for (const [month, isLeap, length] of months) {
        for (let d = 1; d <= length; d++, days++, day = new Date(day.getTime() + 86400000)) {
            const y = day.getUTCFullYear(), m = day.getUTCMonth() + 1, dd = day.getUTCDate();
            const key = `${year} ${isLeap ? 'leap ' : ''}month ${month}`;
            const l = Solar.fromYmd(y, m, dd).getLunar();
            if (l.getYear() !== year || Math.abs(l.getMonth()) !== month || (l.getMonth() < 0) !== isLeap || l.getDay() !== d)
                note('lunar-javascript', key);
            if (y <= 2100) {  // solarlunar ends with 2100-12-31
                const s = solarLunar.solar2lunar(y, m, dd);
                if (s.lYear !== year || s.lMonth !== month || !!s.isLeap !== isLeap || s.lDay !== d)
                    note('solarlunar', key);
            }
        }
    }
});
console.log(`${days} days, ${table.length} lunar years, up to ${new Date(day.getTime() - 86400000).toISOString().slice(0, 10)}`);
for (const [library, found] of Object.entries(differences)) {
    console.log(`${library}: ${found.size === 0 ? 'no difference' : 'days differ in'}`);
    for (const [key, count] of found)
        console.log(`  ${key}: ${count} day(s)`);
}
// The table follows lunar-javascript; solarlunar differs where a new moon
// falls within minutes of midnight (1933, 2097), which check.sh expects.
process.exit(differences['lunar-javascript'].size === 0 ? 0 : 1);
