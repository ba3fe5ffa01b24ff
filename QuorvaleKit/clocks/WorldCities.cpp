#include "QuorvaleKit/clocks/WorldCities.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_map>

#include "QuorvaleKit/foundation/TextOrder.h"
#include "QuorvaleKit/shared/DayStamp.h"

namespace quorvale {

namespace {

struct CityRow {
  const char* name;
  const char* country;
  double latitude;
  double longitude;
  const char* zone;
};

// Europe
constexpr CityRow kEurope[] = {
    {"London", "United Kingdom", 51.507, -0.128, "Europe/London"},
    {"Manchester", "United Kingdom", 53.481, -2.243, "Europe/London"},
    {"Birmingham", "United Kingdom", 52.486, -1.890, "Europe/London"},
    {"Liverpool", "United Kingdom", 53.408, -2.992, "Europe/London"},
    {"Bristol", "United Kingdom", 51.455, -2.588, "Europe/London"},
    {"Edinburgh", "United Kingdom", 55.953, -3.189, "Europe/London"},
    {"Glasgow", "United Kingdom", 55.864, -4.252, "Europe/London"},
    {"Belfast", "United Kingdom", 54.597, -5.930, "Europe/London"},
    {"Cardiff", "United Kingdom", 51.481, -3.179, "Europe/London"},
    {"Dublin", "Ireland", 53.350, -6.260, "Europe/Dublin"},
    {"Cork", "Ireland", 51.899, -8.476, "Europe/Dublin"},
    {"Paris", "France", 48.857, 2.352, "Europe/Paris"},
    {"Lyon", "France", 45.764, 4.836, "Europe/Paris"},
    {"Marseille", "France", 43.296, 5.370, "Europe/Paris"},
    {"Nice", "France", 43.710, 7.262, "Europe/Paris"},
    {"Bordeaux", "France", 44.838, -0.579, "Europe/Paris"},
    {"Toulouse", "France", 43.605, 1.444, "Europe/Paris"},
    {"Brussels", "Belgium", 50.850, 4.352, "Europe/Brussels"},
    {"Antwerp", "Belgium", 51.219, 4.402, "Europe/Brussels"},
    {"Amsterdam", "Netherlands", 52.368, 4.904, "Europe/Amsterdam"},
    {"Rotterdam", "Netherlands", 51.924, 4.478, "Europe/Amsterdam"},
    {"Luxembourg", "Luxembourg", 49.612, 6.130, "Europe/Luxembourg"},
    {"Berlin", "Germany", 52.520, 13.405, "Europe/Berlin"},
    {"Hamburg", "Germany", 53.551, 9.994, "Europe/Berlin"},
    {"Munich", "Germany", 48.135, 11.582, "Europe/Berlin"},
    {"Frankfurt", "Germany", 50.110, 8.682, "Europe/Berlin"},
    {"Cologne", "Germany", 50.938, 6.960, "Europe/Berlin"},
    {"Stuttgart", "Germany", 48.776, 9.183, "Europe/Berlin"},
    {"Düsseldorf", "Germany", 51.228, 6.774, "Europe/Berlin"},
    {"Leipzig", "Germany", 51.340, 12.375, "Europe/Berlin"},
    {"Dresden", "Germany", 51.051, 13.738, "Europe/Berlin"},
    {"Zurich", "Switzerland", 47.377, 8.542, "Europe/Zurich"},
    {"Geneva", "Switzerland", 46.204, 6.143, "Europe/Zurich"},
    {"Bern", "Switzerland", 46.948, 7.447, "Europe/Zurich"},
    {"Basel", "Switzerland", 47.560, 7.589, "Europe/Zurich"},
    {"Vienna", "Austria", 48.208, 16.374, "Europe/Vienna"},
    {"Salzburg", "Austria", 47.810, 13.055, "Europe/Vienna"},
    {"Innsbruck", "Austria", 47.269, 11.404, "Europe/Vienna"},
    {"Prague", "Czechia", 50.076, 14.438, "Europe/Prague"},
    {"Brno", "Czechia", 49.195, 16.607, "Europe/Prague"},
    {"Bratislava", "Slovakia", 48.149, 17.107, "Europe/Bratislava"},
    {"Budapest", "Hungary", 47.498, 19.040, "Europe/Budapest"},
    {"Warsaw", "Poland", 52.230, 21.012, "Europe/Warsaw"},
    {"Kraków", "Poland", 50.065, 19.945, "Europe/Warsaw"},
    {"Gdańsk", "Poland", 54.352, 18.647, "Europe/Warsaw"},
    {"Wrocław", "Poland", 51.108, 17.039, "Europe/Warsaw"},
    {"Copenhagen", "Denmark", 55.676, 12.568, "Europe/Copenhagen"},
    {"Aarhus", "Denmark", 56.163, 10.204, "Europe/Copenhagen"},
    {"Oslo", "Norway", 59.914, 10.752, "Europe/Oslo"},
    {"Bergen", "Norway", 60.391, 5.322, "Europe/Oslo"},
    {"Tromsø", "Norway", 69.649, 18.956, "Europe/Oslo"},
    {"Longyearbyen", "Norway", 78.223, 15.647, "Arctic/Longyearbyen"},
    {"Stockholm", "Sweden", 59.329, 18.069, "Europe/Stockholm"},
    {"Gothenburg", "Sweden", 57.709, 11.975, "Europe/Stockholm"},
    {"Malmö", "Sweden", 55.605, 13.004, "Europe/Stockholm"},
    {"Kiruna", "Sweden", 67.856, 20.225, "Europe/Stockholm"},
    {"Helsinki", "Finland", 60.170, 24.938, "Europe/Helsinki"},
    {"Rovaniemi", "Finland", 66.503, 25.729, "Europe/Helsinki"},
    {"Reykjavík", "Iceland", 64.147, -21.942, "Atlantic/Reykjavik"},
    {"Tallinn", "Estonia", 59.437, 24.754, "Europe/Tallinn"},
    {"Riga", "Latvia", 56.950, 24.105, "Europe/Riga"},
    {"Vilnius", "Lithuania", 54.687, 25.280, "Europe/Vilnius"},
    {"Madrid", "Spain", 40.417, -3.704, "Europe/Madrid"},
    {"Barcelona", "Spain", 41.385, 2.173, "Europe/Madrid"},
    {"Valencia", "Spain", 39.470, -0.376, "Europe/Madrid"},
    {"Seville", "Spain", 37.389, -5.984, "Europe/Madrid"},
    {"Málaga", "Spain", 36.721, -4.421, "Europe/Madrid"},
    {"Bilbao", "Spain", 43.263, -2.935, "Europe/Madrid"},
    {"Palma", "Spain", 39.570, 2.650, "Europe/Madrid"},
    {"Las Palmas", "Spain", 28.124, -15.430, "Atlantic/Canary"},
    {"Lisbon", "Portugal", 38.722, -9.139, "Europe/Lisbon"},
    {"Porto", "Portugal", 41.158, -8.629, "Europe/Lisbon"},
    {"Funchal", "Portugal", 32.651, -16.909, "Atlantic/Madeira"},
    {"Ponta Delgada", "Portugal", 37.741, -25.676, "Atlantic/Azores"},
    {"Rome", "Italy", 41.903, 12.496, "Europe/Rome"},
    {"Milan", "Italy", 45.464, 9.190, "Europe/Rome"},
    {"Naples", "Italy", 40.852, 14.268, "Europe/Rome"},
    {"Turin", "Italy", 45.070, 7.687, "Europe/Rome"},
    {"Florence", "Italy", 43.770, 11.256, "Europe/Rome"},
    {"Venice", "Italy", 45.441, 12.316, "Europe/Rome"},
    {"Bologna", "Italy", 44.495, 11.343, "Europe/Rome"},
    {"Palermo", "Italy", 38.116, 13.361, "Europe/Rome"},
    {"Valletta", "Malta", 35.899, 14.514, "Europe/Malta"},
    {"Monaco", "Monaco", 43.738, 7.424, "Europe/Monaco"},
    {"Ljubljana", "Slovenia", 46.056, 14.506, "Europe/Ljubljana"},
    {"Zagreb", "Croatia", 45.815, 15.982, "Europe/Zagreb"},
    {"Split", "Croatia", 43.508, 16.440, "Europe/Zagreb"},
    {"Dubrovnik", "Croatia", 42.650, 18.094, "Europe/Zagreb"},
    {"Belgrade", "Serbia", 44.787, 20.457, "Europe/Belgrade"},
    {"Sarajevo", "Bosnia and Herzegovina", 43.856, 18.413, "Europe/Sarajevo"},
    {"Podgorica", "Montenegro", 42.441, 19.263, "Europe/Podgorica"},
    {"Skopje", "North Macedonia", 41.998, 21.425, "Europe/Skopje"},
    {"Tirana", "Albania", 41.327, 19.819, "Europe/Tirane"},
    {"Athens", "Greece", 37.984, 23.728, "Europe/Athens"},
    {"Thessaloniki", "Greece", 40.640, 22.944, "Europe/Athens"},
    {"Sofia", "Bulgaria", 42.698, 23.322, "Europe/Sofia"},
    {"Bucharest", "Romania", 44.427, 26.103, "Europe/Bucharest"},
    {"Cluj-Napoca", "Romania", 46.771, 23.624, "Europe/Bucharest"},
    {"Chișinău", "Moldova", 47.011, 28.864, "Europe/Chisinau"},
    {"Kyiv", "Ukraine", 50.450, 30.524, "Europe/Kiev"},
    {"Lviv", "Ukraine", 49.840, 24.030, "Europe/Kiev"},
    {"Odesa", "Ukraine", 46.482, 30.723, "Europe/Kiev"},
    {"Minsk", "Belarus", 53.905, 27.559, "Europe/Minsk"},
    {"Moscow", "Russia", 55.756, 37.617, "Europe/Moscow"},
    {"Saint Petersburg", "Russia", 59.931, 30.361, "Europe/Moscow"},
    {"Murmansk", "Russia", 68.970, 33.075, "Europe/Moscow"},
    {"Kazan", "Russia", 55.796, 49.106, "Europe/Moscow"},
    {"Istanbul", "Türkiye", 41.008, 28.978, "Europe/Istanbul"},
    {"Ankara", "Türkiye", 39.934, 32.860, "Europe/Istanbul"},
    {"İzmir", "Türkiye", 38.424, 27.143, "Europe/Istanbul"},
    {"Antalya", "Türkiye", 36.897, 30.713, "Europe/Istanbul"},
    {"Nicosia", "Cyprus", 35.185, 33.382, "Asia/Nicosia"},
};

// Asia
constexpr CityRow kAsia[] = {
    {"Tbilisi", "Georgia", 41.716, 44.783, "Asia/Tbilisi"},
    {"Yerevan", "Armenia", 40.179, 44.499, "Asia/Yerevan"},
    {"Baku", "Azerbaijan", 40.409, 49.867, "Asia/Baku"},
    {"Yekaterinburg", "Russia", 56.838, 60.597, "Asia/Yekaterinburg"},
    {"Novosibirsk", "Russia", 55.008, 82.935, "Asia/Novosibirsk"},
    {"Irkutsk", "Russia", 52.287, 104.305, "Asia/Irkutsk"},
    {"Vladivostok", "Russia", 43.116, 131.882, "Asia/Vladivostok"},
    {"Tel Aviv", "Israel", 32.085, 34.782, "Asia/Jerusalem"},
    {"Amman", "Jordan", 31.954, 35.911, "Asia/Amman"},
    {"Beirut", "Lebanon", 33.894, 35.502, "Asia/Beirut"},
    {"Baghdad", "Iraq", 33.315, 44.366, "Asia/Baghdad"},
    {"Kuwait City", "Kuwait", 29.376, 47.977, "Asia/Kuwait"},
    {"Riyadh", "Saudi Arabia", 24.714, 46.675, "Asia/Riyadh"},
    {"Jeddah", "Saudi Arabia", 21.486, 39.192, "Asia/Riyadh"},
    {"Mecca", "Saudi Arabia", 21.389, 39.858, "Asia/Riyadh"},
    {"Medina", "Saudi Arabia", 24.525, 39.569, "Asia/Riyadh"},
    {"Doha", "Qatar", 25.285, 51.531, "Asia/Qatar"},
    {"Manama", "Bahrain", 26.229, 50.586, "Asia/Bahrain"},
    {"Dubai", "United Arab Emirates", 25.205, 55.271, "Asia/Dubai"},
    {"Abu Dhabi", "United Arab Emirates", 24.454, 54.377, "Asia/Dubai"},
    {"Muscat", "Oman", 23.588, 58.383, "Asia/Muscat"},
    {"Tehran", "Iran", 35.689, 51.389, "Asia/Tehran"},
    {"Isfahan", "Iran", 32.654, 51.668, "Asia/Tehran"},
    {"Kabul", "Afghanistan", 34.555, 69.207, "Asia/Kabul"},
    {"Tashkent", "Uzbekistan", 41.299, 69.240, "Asia/Tashkent"},
    {"Samarkand", "Uzbekistan", 39.627, 66.975, "Asia/Samarkand"},
    {"Almaty", "Kazakhstan", 43.222, 76.851, "Asia/Almaty"},
    {"Astana", "Kazakhstan", 51.161, 71.470, "Asia/Almaty"},
    {"Bishkek", "Kyrgyzstan", 42.875, 74.570, "Asia/Bishkek"},
    {"Karachi", "Pakistan", 24.861, 67.001, "Asia/Karachi"},
    {"Lahore", "Pakistan", 31.520, 74.359, "Asia/Karachi"},
    {"Islamabad", "Pakistan", 33.684, 73.048, "Asia/Karachi"},
    {"Delhi", "India", 28.704, 77.102, "Asia/Kolkata"},
    {"Mumbai", "India", 19.076, 72.878, "Asia/Kolkata"},
    {"Bengaluru", "India", 12.972, 77.595, "Asia/Kolkata"},
    {"Chennai", "India", 13.083, 80.271, "Asia/Kolkata"},
    {"Kolkata", "India", 22.573, 88.364, "Asia/Kolkata"},
    {"Hyderabad", "India", 17.385, 78.487, "Asia/Kolkata"},
    {"Pune", "India", 18.520, 73.857, "Asia/Kolkata"},
    {"Ahmedabad", "India", 23.023, 72.571, "Asia/Kolkata"},
    {"Jaipur", "India", 26.912, 75.787, "Asia/Kolkata"},
    {"Lucknow", "India", 26.847, 80.947, "Asia/Kolkata"},
    {"Chandigarh", "India", 30.733, 76.779, "Asia/Kolkata"},
    {"Kochi", "India", 9.931, 76.267, "Asia/Kolkata"},
    {"Panaji", "India", 15.491, 73.828, "Asia/Kolkata"},
    {"Mysuru", "India", 12.296, 76.639, "Asia/Kolkata"},
    {"Thiruvananthapuram", "India", 8.524, 76.937, "Asia/Kolkata"},
    {"Kathmandu", "Nepal", 27.717, 85.324, "Asia/Kathmandu"},
    {"Thimphu", "Bhutan", 27.472, 89.639, "Asia/Thimphu"},
    {"Dhaka", "Bangladesh", 23.810, 90.413, "Asia/Dhaka"},
    {"Chittagong", "Bangladesh", 22.357, 91.783, "Asia/Dhaka"},
    {"Colombo", "Sri Lanka", 6.927, 79.861, "Asia/Colombo"},
    {"Malé", "Maldives", 4.175, 73.509, "Indian/Maldives"},
    {"Beijing", "China", 39.904, 116.407, "Asia/Shanghai"},
    {"Shanghai", "China", 31.230, 121.474, "Asia/Shanghai"},
    {"Guangzhou", "China", 23.129, 113.264, "Asia/Shanghai"},
    {"Shenzhen", "China", 22.543, 114.058, "Asia/Shanghai"},
    {"Chengdu", "China", 30.573, 104.066, "Asia/Shanghai"},
    {"Chongqing", "China", 29.563, 106.552, "Asia/Shanghai"},
    {"Xi’an", "China", 34.342, 108.940, "Asia/Shanghai"},
    {"Hangzhou", "China", 30.274, 120.155, "Asia/Shanghai"},
    {"Wuhan", "China", 30.593, 114.305, "Asia/Shanghai"},
    {"Nanjing", "China", 32.060, 118.797, "Asia/Shanghai"},
    {"Kunming", "China", 25.039, 102.718, "Asia/Shanghai"},
    {"Harbin", "China", 45.803, 126.535, "Asia/Shanghai"},
    {"Hong Kong", "Hong Kong", 22.320, 114.169, "Asia/Hong_Kong"},
    {"Macau", "Macau", 22.199, 113.544, "Asia/Macau"},
    {"Taipei", "Taiwan", 25.033, 121.565, "Asia/Taipei"},
    {"Kaohsiung", "Taiwan", 22.627, 120.301, "Asia/Taipei"},
    {"Ulaanbaatar", "Mongolia", 47.887, 106.906, "Asia/Ulaanbaatar"},
    {"Seoul", "South Korea", 37.567, 126.978, "Asia/Seoul"},
    {"Busan", "South Korea", 35.180, 129.076, "Asia/Seoul"},
    {"Tokyo", "Japan", 35.676, 139.650, "Asia/Tokyo"},
    {"Yokohama", "Japan", 35.444, 139.638, "Asia/Tokyo"},
    {"Osaka", "Japan", 34.694, 135.502, "Asia/Tokyo"},
    {"Kyoto", "Japan", 35.012, 135.768, "Asia/Tokyo"},
    {"Nagoya", "Japan", 35.181, 136.907, "Asia/Tokyo"},
    {"Sapporo", "Japan", 43.062, 141.354, "Asia/Tokyo"},
    {"Fukuoka", "Japan", 33.590, 130.402, "Asia/Tokyo"},
    {"Hiroshima", "Japan", 34.385, 132.455, "Asia/Tokyo"},
    {"Naha", "Japan", 26.212, 127.679, "Asia/Tokyo"},
    {"Manila", "Philippines", 14.600, 120.984, "Asia/Manila"},
    {"Cebu", "Philippines", 10.316, 123.885, "Asia/Manila"},
    {"Hanoi", "Vietnam", 21.028, 105.854, "Asia/Ho_Chi_Minh"},
    {"Ho Chi Minh City", "Vietnam", 10.823, 106.630, "Asia/Ho_Chi_Minh"},
    {"Da Nang", "Vietnam", 16.054, 108.202, "Asia/Ho_Chi_Minh"},
    {"Bangkok", "Thailand", 13.756, 100.502, "Asia/Bangkok"},
    {"Chiang Mai", "Thailand", 18.788, 98.985, "Asia/Bangkok"},
    {"Phuket", "Thailand", 7.880, 98.392, "Asia/Bangkok"},
    {"Phnom Penh", "Cambodia", 11.556, 104.928, "Asia/Phnom_Penh"},
    {"Siem Reap", "Cambodia", 13.362, 103.860, "Asia/Phnom_Penh"},
    {"Vientiane", "Laos", 17.975, 102.633, "Asia/Vientiane"},
    {"Yangon", "Myanmar", 16.840, 96.173, "Asia/Yangon"},
    {"Kuala Lumpur", "Malaysia", 3.139, 101.687, "Asia/Kuala_Lumpur"},
    {"George Town", "Malaysia", 5.414, 100.329, "Asia/Kuala_Lumpur"},
    {"Kota Kinabalu", "Malaysia", 5.980, 116.074, "Asia/Kuching"},
    {"Singapore", "Singapore", 1.352, 103.820, "Asia/Singapore"},
    {"Jakarta", "Indonesia", -6.208, 106.846, "Asia/Jakarta"},
    {"Surabaya", "Indonesia", -7.257, 112.752, "Asia/Jakarta"},
    {"Yogyakarta", "Indonesia", -7.796, 110.369, "Asia/Jakarta"},
    {"Denpasar", "Indonesia", -8.650, 115.217, "Asia/Makassar"},
    {"Bandar Seri Begawan", "Brunei", 4.903, 114.940, "Asia/Brunei"},
    {"Dili", "Timor-Leste", -8.556, 125.560, "Asia/Dili"},
};

// Oceania
constexpr CityRow kOceania[] = {
    {"Sydney", "Australia", -33.869, 151.209, "Australia/Sydney"},
    {"Melbourne", "Australia", -37.814, 144.963, "Australia/Melbourne"},
    {"Brisbane", "Australia", -27.470, 153.026, "Australia/Brisbane"},
    {"Perth", "Australia", -31.951, 115.861, "Australia/Perth"},
    {"Adelaide", "Australia", -34.929, 138.601, "Australia/Adelaide"},
    {"Canberra", "Australia", -35.281, 149.130, "Australia/Sydney"},
    {"Hobart", "Australia", -42.882, 147.327, "Australia/Hobart"},
    {"Darwin", "Australia", -12.463, 130.842, "Australia/Darwin"},
    {"Cairns", "Australia", -16.919, 145.771, "Australia/Brisbane"},
    {"Gold Coast", "Australia", -28.017, 153.400, "Australia/Brisbane"},
    {"Alice Springs", "Australia", -23.698, 133.881, "Australia/Darwin"},
    {"Auckland", "New Zealand", -36.848, 174.763, "Pacific/Auckland"},
    {"Wellington", "New Zealand", -41.287, 174.776, "Pacific/Auckland"},
    {"Christchurch", "New Zealand", -43.532, 172.636, "Pacific/Auckland"},
    {"Queenstown", "New Zealand", -45.031, 168.663, "Pacific/Auckland"},
    {"Suva", "Fiji", -18.142, 178.442, "Pacific/Fiji"},
    {"Nouméa", "New Caledonia", -22.276, 166.458, "Pacific/Noumea"},
    {"Port Moresby", "Papua New Guinea", -9.443, 147.180, "Pacific/Port_Moresby"},
    {"Apia", "Samoa", -13.834, -171.766, "Pacific/Apia"},
    {"Papeete", "French Polynesia", -17.535, -149.570, "Pacific/Tahiti"},
    {"Hagåtña", "Guam", 13.476, 144.749, "Pacific/Guam"},
    {"Honolulu", "United States", 21.307, -157.858, "Pacific/Honolulu"},
};

// Americas
constexpr CityRow kAmericas[] = {
    {"New York", "United States", 40.713, -74.006, "America/New_York"},
    {"Los Angeles", "United States", 34.052, -118.244, "America/Los_Angeles"},
    {"Chicago", "United States", 41.878, -87.630, "America/Chicago"},
    {"Houston", "United States", 29.760, -95.370, "America/Chicago"},
    {"Phoenix", "United States", 33.448, -112.074, "America/Phoenix"},
    {"Philadelphia", "United States", 39.953, -75.165, "America/New_York"},
    {"San Antonio", "United States", 29.424, -98.494, "America/Chicago"},
    {"San Diego", "United States", 32.716, -117.161, "America/Los_Angeles"},
    {"Dallas", "United States", 32.777, -96.797, "America/Chicago"},
    {"Austin", "United States", 30.267, -97.743, "America/Chicago"},
    {"San Jose", "United States", 37.339, -121.895, "America/Los_Angeles"},
    {"San Francisco", "United States", 37.775, -122.419, "America/Los_Angeles"},
    {"Seattle", "United States", 47.606, -122.332, "America/Los_Angeles"},
    {"Portland", "United States", 45.515, -122.679, "America/Los_Angeles"},
    {"Sacramento", "United States", 38.582, -121.494, "America/Los_Angeles"},
    {"Las Vegas", "United States", 36.170, -115.140, "America/Los_Angeles"},
    {"Denver", "United States", 39.739, -104.990, "America/Denver"},
    {"Salt Lake City", "United States", 40.761, -111.891, "America/Denver"},
    {"Albuquerque", "United States", 35.084, -106.650, "America/Denver"},
    {"Boise", "United States", 43.615, -116.202, "America/Boise"},
    {"Boston", "United States", 42.360, -71.059, "America/New_York"},
    {"Washington", "United States", 38.907, -77.037, "America/New_York"},
    {"Baltimore", "United States", 39.290, -76.612, "America/New_York"},
    {"Atlanta", "United States", 33.749, -84.388, "America/New_York"},
    {"Miami", "United States", 25.762, -80.192, "America/New_York"},
    {"Orlando", "United States", 28.538, -81.379, "America/New_York"},
    {"Tampa", "United States", 27.951, -82.457, "America/New_York"},
    {"Charlotte", "United States", 35.227, -80.843, "America/New_York"},
    {"Raleigh", "United States", 35.780, -78.639, "America/New_York"},
    {"Pittsburgh", "United States", 40.441, -79.996, "America/New_York"},
    {"Cleveland", "United States", 41.499, -81.694, "America/New_York"},
    {"Columbus", "United States", 39.961, -82.999, "America/New_York"},
    {"Cincinnati", "United States", 39.103, -84.512, "America/New_York"},
    {"Detroit", "United States", 42.331, -83.046, "America/Detroit"},
    {"Indianapolis", "United States", 39.768, -86.158, "America/Indiana/Indianapolis"},
    {"Nashville", "United States", 36.163, -86.781, "America/Chicago"},
    {"New Orleans", "United States", 29.951, -90.072, "America/Chicago"},
    {"St. Louis", "United States", 38.627, -90.199, "America/Chicago"},
    {"Kansas City", "United States", 39.100, -94.579, "America/Chicago"},
    {"Minneapolis", "United States", 44.978, -93.265, "America/Chicago"},
    {"Anchorage", "United States", 61.218, -149.900, "America/Anchorage"},
    {"Fairbanks", "United States", 64.838, -147.716, "America/Anchorage"},
    {"Juneau", "United States", 58.302, -134.420, "America/Juneau"},
    {"Toronto", "Canada", 43.653, -79.383, "America/Toronto"},
    {"Montreal", "Canada", 45.502, -73.567, "America/Toronto"},
    {"Ottawa", "Canada", 45.421, -75.697, "America/Toronto"},
    {"Quebec City", "Canada", 46.813, -71.208, "America/Toronto"},
    {"Vancouver", "Canada", 49.283, -123.121, "America/Vancouver"},
    {"Victoria", "Canada", 48.428, -123.366, "America/Vancouver"},
    {"Calgary", "Canada", 51.045, -114.057, "America/Edmonton"},
    {"Edmonton", "Canada", 53.546, -113.494, "America/Edmonton"},
    {"Yellowknife", "Canada", 62.454, -114.372, "America/Edmonton"},
    {"Winnipeg", "Canada", 49.895, -97.138, "America/Winnipeg"},
    {"Regina", "Canada", 50.445, -104.619, "America/Regina"},
    {"Halifax", "Canada", 44.649, -63.575, "America/Halifax"},
    {"St. John’s", "Canada", 47.562, -52.713, "America/St_Johns"},
    {"Whitehorse", "Canada", 60.721, -135.057, "America/Whitehorse"},
    {"Iqaluit", "Canada", 63.749, -68.522, "America/Iqaluit"},
    {"Nuuk", "Greenland", 64.181, -51.694, "America/Nuuk"},
    {"Hamilton", "Bermuda", 32.295, -64.782, "Atlantic/Bermuda"},
    {"Mexico City", "Mexico", 19.433, -99.133, "America/Mexico_City"},
    {"Guadalajara", "Mexico", 20.659, -103.350, "America/Mexico_City"},
    {"Monterrey", "Mexico", 25.687, -100.316, "America/Monterrey"},
    {"Oaxaca", "Mexico", 17.073, -96.726, "America/Mexico_City"},
    {"Mérida", "Mexico", 20.967, -89.592, "America/Merida"},
    {"Cancún", "Mexico", 21.162, -86.851, "America/Cancun"},
    {"Tijuana", "Mexico", 32.515, -117.038, "America/Tijuana"},
    {"Guatemala City", "Guatemala", 14.634, -90.507, "America/Guatemala"},
    {"Belize City", "Belize", 17.504, -88.196, "America/Belize"},
    {"San Salvador", "El Salvador", 13.692, -89.218, "America/El_Salvador"},
    {"Tegucigalpa", "Honduras", 14.072, -87.192, "America/Tegucigalpa"},
    {"Managua", "Nicaragua", 12.114, -86.236, "America/Managua"},
    {"San José", "Costa Rica", 9.928, -84.091, "America/Costa_Rica"},
    {"Panama City", "Panama", 8.983, -79.517, "America/Panama"},
    {"Havana", "Cuba", 23.113, -82.366, "America/Havana"},
    {"Kingston", "Jamaica", 17.971, -76.793, "America/Jamaica"},
    {"Nassau", "Bahamas", 25.048, -77.355, "America/Nassau"},
    {"Santo Domingo", "Dominican Republic", 18.486, -69.931, "America/Santo_Domingo"},
    {"Port-au-Prince", "Haiti", 18.594, -72.307, "America/Port-au-Prince"},
    {"San Juan", "Puerto Rico", 18.466, -66.106, "America/Puerto_Rico"},
    {"Bridgetown", "Barbados", 13.098, -59.618, "America/Barbados"},
    {"Port of Spain", "Trinidad and Tobago", 10.660, -61.508, "America/Port_of_Spain"},
    {"São Paulo", "Brazil", -23.551, -46.633, "America/Sao_Paulo"},
    {"Rio de Janeiro", "Brazil", -22.907, -43.173, "America/Sao_Paulo"},
    {"Brasília", "Brazil", -15.794, -47.882, "America/Sao_Paulo"},
    {"Belo Horizonte", "Brazil", -19.917, -43.935, "America/Sao_Paulo"},
    {"Curitiba", "Brazil", -25.429, -49.271, "America/Sao_Paulo"},
    {"Florianópolis", "Brazil", -27.595, -48.548, "America/Sao_Paulo"},
    {"Porto Alegre", "Brazil", -30.035, -51.218, "America/Sao_Paulo"},
    {"Salvador", "Brazil", -12.978, -38.501, "America/Bahia"},
    {"Recife", "Brazil", -8.048, -34.877, "America/Recife"},
    {"Fortaleza", "Brazil", -3.732, -38.527, "America/Fortaleza"},
    {"Belém", "Brazil", -1.456, -48.490, "America/Belem"},
    {"Manaus", "Brazil", -3.119, -60.022, "America/Manaus"},
    {"Buenos Aires", "Argentina", -34.604, -58.382, "America/Argentina/Buenos_Aires"},
    {"Córdoba", "Argentina", -31.420, -64.189, "America/Argentina/Cordoba"},
    {"Mendoza", "Argentina", -32.890, -68.845, "America/Argentina/Mendoza"},
    {"Bariloche", "Argentina", -41.134, -71.310, "America/Argentina/Buenos_Aires"},
    {"Ushuaia", "Argentina", -54.802, -68.303, "America/Argentina/Ushuaia"},
    {"Santiago", "Chile", -33.449, -70.669, "America/Santiago"},
    {"Valparaíso", "Chile", -33.047, -71.612, "America/Santiago"},
    {"Punta Arenas", "Chile", -53.164, -70.917, "America/Punta_Arenas"},
    {"Lima", "Peru", -12.046, -77.043, "America/Lima"},
    {"Cusco", "Peru", -13.532, -71.967, "America/Lima"},
    {"Bogotá", "Colombia", 4.711, -74.072, "America/Bogota"},
    {"Medellín", "Colombia", 6.244, -75.581, "America/Bogota"},
    {"Cali", "Colombia", 3.452, -76.532, "America/Bogota"},
    {"Cartagena", "Colombia", 10.391, -75.479, "America/Bogota"},
    {"Quito", "Ecuador", -0.18, -78.468, "America/Guayaquil"},
    {"Guayaquil", "Ecuador", -2.171, -79.922, "America/Guayaquil"},
    {"Puerto Ayora", "Ecuador", -0.743, -90.313, "Pacific/Galapagos"},
    {"Caracas", "Venezuela", 10.481, -66.904, "America/Caracas"},
    {"La Paz", "Bolivia", -16.500, -68.150, "America/La_Paz"},
    {"Santa Cruz de la Sierra", "Bolivia", -17.784, -63.182, "America/La_Paz"},
    {"Asunción", "Paraguay", -25.264, -57.576, "America/Asuncion"},
    {"Montevideo", "Uruguay", -34.901, -56.165, "America/Montevideo"},
    {"Georgetown", "Guyana", 6.801, -58.155, "America/Guyana"},
    {"Paramaribo", "Suriname", 5.852, -55.204, "America/Paramaribo"},
    {"Cayenne", "French Guiana", 4.922, -52.313, "America/Cayenne"},
};

// Africa
constexpr CityRow kAfrica[] = {
    {"Cairo", "Egypt", 30.044, 31.236, "Africa/Cairo"},
    {"Alexandria", "Egypt", 31.200, 29.919, "Africa/Cairo"},
    {"Luxor", "Egypt", 25.687, 32.640, "Africa/Cairo"},
    {"Casablanca", "Morocco", 33.573, -7.590, "Africa/Casablanca"},
    {"Rabat", "Morocco", 34.020, -6.842, "Africa/Casablanca"},
    {"Marrakesh", "Morocco", 31.629, -7.981, "Africa/Casablanca"},
    {"Fez", "Morocco", 34.018, -5.008, "Africa/Casablanca"},
    {"Tangier", "Morocco", 35.760, -5.834, "Africa/Casablanca"},
    {"Algiers", "Algeria", 36.754, 3.059, "Africa/Algiers"},
    {"Tunis", "Tunisia", 36.806, 10.182, "Africa/Tunis"},
    {"Tripoli", "Libya", 32.887, 13.191, "Africa/Tripoli"},
    {"Khartoum", "Sudan", 15.500, 32.560, "Africa/Khartoum"},
    {"Addis Ababa", "Ethiopia", 9.030, 38.740, "Africa/Addis_Ababa"},
    {"Asmara", "Eritrea", 15.322, 38.925, "Africa/Asmara"},
    {"Djibouti", "Djibouti", 11.588, 43.145, "Africa/Djibouti"},
    {"Mogadishu", "Somalia", 2.047, 45.318, "Africa/Mogadishu"},
    {"Nairobi", "Kenya", -1.292, 36.822, "Africa/Nairobi"},
    {"Mombasa", "Kenya", -4.044, 39.668, "Africa/Nairobi"},
    {"Kampala", "Uganda", 0.348, 32.582, "Africa/Kampala"},
    {"Kigali", "Rwanda", -1.944, 30.062, "Africa/Kigali"},
    {"Dar es Salaam", "Tanzania", -6.792, 39.208, "Africa/Dar_es_Salaam"},
    {"Zanzibar", "Tanzania", -6.165, 39.199, "Africa/Dar_es_Salaam"},
    {"Arusha", "Tanzania", -3.387, 36.683, "Africa/Dar_es_Salaam"},
    {"Lagos", "Nigeria", 6.524, 3.379, "Africa/Lagos"},
    {"Abuja", "Nigeria", 9.076, 7.399, "Africa/Lagos"},
    {"Accra", "Ghana", 5.604, -0.187, "Africa/Accra"},
    {"Dakar", "Senegal", 14.716, -17.467, "Africa/Dakar"},
    {"Abidjan", "Côte d’Ivoire", 5.360, -4.008, "Africa/Abidjan"},
    {"Bamako", "Mali", 12.639, -8.003, "Africa/Bamako"},
    {"Ouagadougou", "Burkina Faso", 12.371, -1.520, "Africa/Ouagadougou"},
    {"Niamey", "Niger", 13.512, 2.113, "Africa/Niamey"},
    {"Conakry", "Guinea", 9.641, -13.578, "Africa/Conakry"},
    {"Freetown", "Sierra Leone", 8.466, -13.232, "Africa/Freetown"},
    {"Monrovia", "Liberia", 6.301, -10.797, "Africa/Monrovia"},
    {"Lomé", "Togo", 6.131, 1.223, "Africa/Lome"},
    {"Cotonou", "Benin", 6.366, 2.418, "Africa/Porto-Novo"},
    {"Douala", "Cameroon", 4.051, 9.768, "Africa/Douala"},
    {"Yaoundé", "Cameroon", 3.848, 11.502, "Africa/Douala"},
    {"Libreville", "Gabon", 0.416, 9.467, "Africa/Libreville"},
    {"Kinshasa", "DR Congo", -4.442, 15.266, "Africa/Kinshasa"},
    {"Brazzaville", "Congo", -4.263, 15.242, "Africa/Brazzaville"},
    {"Luanda", "Angola", -8.839, 13.289, "Africa/Luanda"},
    {"Lusaka", "Zambia", -15.387, 28.323, "Africa/Lusaka"},
    {"Harare", "Zimbabwe", -17.825, 31.034, "Africa/Harare"},
    {"Lilongwe", "Malawi", -13.963, 33.775, "Africa/Blantyre"},
    {"Maputo", "Mozambique", -25.969, 32.573, "Africa/Maputo"},
    {"Gaborone", "Botswana", -24.628, 25.923, "Africa/Gaborone"},
    {"Windhoek", "Namibia", -22.560, 17.066, "Africa/Windhoek"},
    {"Johannesburg", "South Africa", -26.204, 28.047, "Africa/Johannesburg"},
    {"Pretoria", "South Africa", -25.747, 28.229, "Africa/Johannesburg"},
    {"Cape Town", "South Africa", -33.925, 18.424, "Africa/Johannesburg"},
    {"Durban", "South Africa", -29.858, 31.022, "Africa/Johannesburg"},
    {"Gqeberha", "South Africa", -33.961, 25.602, "Africa/Johannesburg"},
    {"Antananarivo", "Madagascar", -18.879, 47.508, "Indian/Antananarivo"},
    {"Port Louis", "Mauritius", -20.161, 57.499, "Indian/Mauritius"},
    {"Saint-Denis", "Réunion", -20.882, 55.451, "Indian/Reunion"},
    {"Victoria", "Seychelles", -4.62, 55.455, "Indian/Mahe"},
    {"Praia", "Cabo Verde", 14.933, -23.513, "Atlantic/Cape_Verde"},
};

std::vector<WorldCity> sortedTable() {
  std::vector<WorldCity> rows;
  const auto add = [&](const auto& region) {
    for (const CityRow& r : region) rows.push_back(WorldCity{r.name, r.country, r.latitude, r.longitude, r.zone});
  };
  add(kEurope);
  add(kAsia);
  add(kOceania);
  add(kAmericas);
  add(kAfrica);
  const TextOrder::StandardOrder order(TextOrder::currentLocale());
  std::stable_sort(rows.begin(), rows.end(),
                   [&](const WorldCity& a, const WorldCity& b) { return order.compare(a.name, b.name) < 0; });
  return rows;
}

struct SearchEntry {
  const WorldCity* city;
  std::string name;
  std::string country;
};

const std::vector<SearchEntry>& searchIndex() {
  static const std::vector<SearchEntry> index = [] {
    std::vector<SearchEntry> entries;
    for (const auto& c : WorldCities::all())
      entries.push_back(SearchEntry{&c, TextOrder::fold(c.name), TextOrder::fold(c.country)});
    return entries;
  }();
  return index;
}

}  // namespace

std::string WorldCity::id() const { return name + ", " + country; }

std::string WorldCity::timeZoneId() const {
  std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  if (tz && *tz != icu::TimeZone::getUnknown()) return zone;
  const std::string host = DayStamp::hostTimeZoneId();
  return host.empty() ? std::string("UTC") : host;
}

void to_json(nlohmann::json& j, const WorldCity& c) {
  j = nlohmann::json{
      {"name", c.name}, {"country", c.country}, {"latitude", c.latitude}, {"longitude", c.longitude}, {"zone", c.zone}};
}

void from_json(const nlohmann::json& j, WorldCity& c) {
  const auto number = [&](const char* key) {
    const auto& v = j.at(key);
    if (!v.is_number()) throw nlohmann::json::type_error::create(302, std::string(key) + " is not a number", &v);
    return v.get<double>();
  };
  WorldCity out{j.at("name").get<std::string>(), j.at("country").get<std::string>(), number("latitude"),
                number("longitude"), j.at("zone").get<std::string>()};
  c = std::move(out);
}

namespace WorldCities {

const std::vector<WorldCity>& all() {
  static const std::vector<WorldCity> rows = sortedTable();
  return rows;
}

std::optional<WorldCity> city(std::string_view id) {
  static const std::unordered_map<std::string, const WorldCity*> byId = [] {
    std::unordered_map<std::string, const WorldCity*> map;
    for (const auto& c : all()) map.emplace(TextOrder::composed(c.id()), &c);
    return map;
  }();
  const auto it = byId.find(TextOrder::composed(id));
  if (it == byId.end()) return std::nullopt;
  return *it->second;
}

std::vector<WorldCity> search(std::string_view query) {
  const std::string q = TextOrder::fold(TextOrder::trimWhitespace(query));
  if (q.empty()) return all();
  std::vector<WorldCity> first, second;
  for (const auto& e : searchIndex()) {
    if (e.name.starts_with(q))
      first.push_back(*e.city);
    else if (e.name.find(q) != std::string::npos || e.country.starts_with(q) ||
             e.country.find(q) != std::string::npos || (e.name + ", " + e.country).starts_with(q))
      second.push_back(*e.city);
  }
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace WorldCities

}  // namespace quorvale

std::size_t std::hash<quorvale::WorldCity>::operator()(const quorvale::WorldCity& c) const noexcept {
  // +0.0 and -0.0 are equal, so they must hash alike.
  const auto number = [](double x) { return std::hash<double>{}(x == 0.0 ? 0.0 : x); };
  std::size_t h = std::hash<std::string>{}(c.name);
  for (std::size_t part :
       {std::hash<std::string>{}(c.country), number(c.latitude), number(c.longitude), std::hash<std::string>{}(c.zone)})
    h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  return h;
}
