/*
 * Builds names by joining random picks from small character tables, using the generator's own copy
 * of the random stream. place() records each result in used_, the set that reserve() also fills,
 * so a fixed name has to be reserved before place() can draw it. person() and company() don't
 * consult that set and can repeat.
 */
#include "namegenerator.h"

#include <vector>

namespace demo {
namespace {

const std::vector<std::string> kPlaceFirst = {
    "东", "西", "南", "北", "青", "白", "金", "银", "云", "海", "山", "河", "林", "松", "梅", "兰", "竹", "石",
    "龙", "凤", "安", "宁", "平", "康", "华", "新", "光", "明", "清", "泉", "湖", "溪", "桃", "柳", "丰", "盛",
    "嘉", "瑞", "永", "长", "鹤", "鹿", "霞", "岚", "翠", "碧", "星", "月", "春", "秋", "禾", "晨", "望", "汀"};
// 54 first and 36 second characters give 1,944 two-character places. Adding or removing entries
// shifts the names a given seed produces, since pick() derives its index from the list size.
const std::vector<std::string> kPlaceSecond = {"阳", "江", "原", "川", "岭", "桥", "港", "湾", "城", "浦", "田", "坪",
                                               "塘", "庄", "岗", "州", "泽", "台", "关", "口", "渡", "坊", "镇", "营",
                                               "沟", "坝", "堡", "埠", "滩", "洲", "湖", "山", "峰", "谷", "林", "源"};
const std::vector<std::string> kPlaceThird = {"东", "西", "南", "北", "中", "新", "上", "下", "前", "后"};
const std::vector<std::string> kSurname = {"王", "李", "张", "刘", "陈", "杨", "赵", "黄", "周", "吴", "徐", "孙",
                                           "胡", "朱", "高", "林", "何", "郭", "马", "罗", "梁", "宋", "郑", "谢",
                                           "韩", "唐", "冯", "于", "董", "萧", "程", "曹", "袁", "邓", "许", "傅"};
const std::vector<std::string> kGiven = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰",
                                         "娟", "涛", "明", "超", "秀", "霞", "平", "刚", "桂", "英", "华", "文", "辉",
                                         "鑫", "宇", "浩", "婷", "雪", "琳", "晨", "欣", "博", "然", "悦", "凯", "航",
                                         "帆", "岚", "珂", "昊", "彤", "峻", "蔚", "祺", "睿", "瑶", "骁"};
const std::vector<std::string> kTrade = {"商贸", "电子商务", "物流", "实业", "科技",
                                         "贸易", "供应链",   "服饰", "食品", "家居"};

}  // namespace

NameGenerator::NameGenerator(Random random) : random_(random) {}

std::string NameGenerator::place() {
    // The loop ends because the choice widens as collisions pile up: attempts 0 to 40 try two
    // characters, 41 onwards add a third, and 401 onwards also append the attempt number, a suffix
    // that differs each round.
    for (int attempt = 0;; ++attempt) {
        std::string name = random_.pick(kPlaceFirst) + random_.pick(kPlaceSecond);
        if (attempt > 40) name += random_.pick(kPlaceThird);
        if (attempt > 400) name += std::to_string(attempt);
        if (used_.insert(name).second) return name;
    }
}

std::string NameGenerator::person() {
    std::string name = random_.pick(kSurname) + random_.pick(kGiven);
    if (random_.chance(0.6)) name += random_.pick(kGiven);
    return name;
}

std::string NameGenerator::company(const std::string& placeName) {
    return placeName + random_.pick(kGiven) + random_.pick(kGiven) + random_.pick(kTrade) + "有限公司";
}

}  // namespace demo
